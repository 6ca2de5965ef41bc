/*
 * Paints a filled button in layers: an ink box, a paper ring for keyboard focus, then the text in
 * paper. Opacity is set on the painter first, so a pressed or disabled button fades as a whole.
 */
#include "ui/ProminentButton.h"

#include "ParvoxKit/Widgets/Theme.h"
#include "ParvoxKit/Widgets/Typography.h"

#include <QPainter>

namespace ParvoxLead {

namespace {
constexpr qreal cornerRadius = 8;
}

ProminentButton::ProminentButton(const QString& text, QWidget* parent) : QAbstractButton(parent)
{
    setFont(ParvoxKit::Typography::font(ParvoxKit::TextStyle::body, QFont::DemiBold));
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setText(text);
}

// QAbstractButton::setText is not virtual: this one hides it, so a call through a base pointer
// changes the text but not the accessible name.
void ProminentButton::setText(const QString& text)
{
    QAbstractButton::setText(text);
    setAccessibleName(text);
}

QSize ProminentButton::sizeHint() const
{
    const QFontMetrics fm = fontMetrics();
    // A font 14 high gives 30, raised to 32; one 20 high gives 36.
    return {fm.horizontalAdvance(text()) + 32, qMax(32, fm.height() + 16)};
}

QSize ProminentButton::minimumSizeHint() const
{
    return sizeHint();
}

void ProminentButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (isDown())
        painter.setOpacity(0.85);
    else if (!isEnabled())
        painter.setOpacity(0.45);
    const QRectF box = QRectF(rect());
    painter.setPen(Qt::NoPen);
    painter.setBrush(ParvoxKit::Theme::ink().resolve(this));
    painter.drawRoundedRect(box, cornerRadius, cornerRadius);
    if (hasFocus() && window()->testAttribute(Qt::WA_KeyboardFocusChange)) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(ParvoxKit::Theme::paper().resolve(this), 1.5));
        // The ring lies on the ink fill, 2.5 inside the box, with a smaller radius to follow the
        // outer corner.
        painter.drawRoundedRect(box.adjusted(2.5, 2.5, -2.5, -2.5), cornerRadius - 2, cornerRadius - 2);
    }
    painter.setPen(ParvoxKit::Theme::paper().resolve(this));
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, fontMetrics().elidedText(text(), Qt::ElideRight, width() - 16));
}

} // namespace ParvoxLead
