/*
 * Paints a thin line that is fixed at one pixel across and expands along its orientation, so a
 * layout stretches it to the full length.
 */
#include "ui/Divider.h"

#include "ParvoxKit/Widgets/Theme.h"

#include <QPainter>

namespace ParvoxLead {

Divider::Divider(Qt::Orientation orientation, QWidget* parent) : QWidget(parent)
{
    if (orientation == Qt::Horizontal) {
        setFixedHeight(1);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    } else {
        setFixedWidth(1);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    }
}

void Divider::paintEvent(QPaintEvent*)
{
    // The colour is resolved at each paint, so it follows the widget's current palette.
    QPainter(this).fillRect(rect(), ParvoxKit::Theme::border().resolve(this));
}

} // namespace ParvoxLead
