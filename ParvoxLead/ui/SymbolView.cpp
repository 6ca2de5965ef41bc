/*
 * Fills a fixed square with one named symbol, whose colour is resolved against this widget on each
 * repaint.
 */
#include "ui/SymbolView.h"

#include "ParvoxKit/Widgets/Symbols.h"

#include <QPainter>

namespace ParvoxLead {

SymbolView::SymbolView(const QString& sfName, ParvoxKit::DynamicColor color, int side, QWidget* parent)
    : QWidget(parent), m_name(sfName), m_color(std::move(color))
{
    setFixedSize(side, side);
}

void SymbolView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    ParvoxKit::Symbols::paint(painter, m_name, m_color.resolve(this), QRectF(rect()));
}

} // namespace ParvoxLead
