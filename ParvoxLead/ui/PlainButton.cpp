/*
 * Paints a flat button by hand: an optional symbol, then the text, both in the same ink. The size
 * hints and the painting take the symbol's room from symbolSide(), so they agree on where the text
 * starts. The text is cut with an ellipsis when the button is too narrow for it.
 */
#include "ui/PlainButton.h"

#include "ParvoxKit/Widgets/Symbols.h"
#include "ParvoxKit/Widgets/Theme.h"
#include "ParvoxKit/Widgets/Typography.h"

#include <QPainter>

namespace ParvoxLead {

namespace {
constexpr int symbolSpacing = 7;
constexpr int verticalPadding = 2;
} // namespace

PlainButton::PlainButton(const QString& text, const QString& sfName, QWidget* parent)
    : QAbstractButton(parent), m_symbol(sfName)
{
    setText(text);
    setAccessibleName(text);
    setFont(ParvoxKit::Typography::font(ParvoxKit::TextStyle::body));
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

// As tall as a line of text, so the symbol follows the font; 0 means no symbol and drops the gap
// too.
int PlainButton::symbolSide() const
{
    return m_symbol.isEmpty() ? 0 : fontMetrics().height();
}

QSize PlainButton::sizeHint() const
{
    const QFontMetrics fm = fontMetrics();
    const int symbol = symbolSide();
    // With a font 16 high and a text 50 wide, a symbol gives 16 + 7 + 50 + 2 = 75 by 20; without
    // one the width is 52.
    return {(symbol ? symbol + symbolSpacing : 0) + fm.horizontalAdvance(text()) + 2, fm.height() + 2 * verticalPadding};
}

QSize PlainButton::minimumSizeHint() const
{
    return {symbolSide() + fontMetrics().height(), sizeHint().height()};
}

void PlainButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor ink = ParvoxKit::Theme::ink().resolve(this);
    if (isDown())
        ink.setAlphaF(0.55f);
    else if (!isEnabled())
        ink.setAlphaF(0.45f);

    // Qt sets this window attribute when the user moves focus by keyboard; until then no ring is
    // drawn.
    if (hasFocus() && window()->testAttribute(Qt::WA_KeyboardFocusChange)) {
        painter.setPen(QPen(ParvoxKit::Theme::muted().resolve(this), 1));
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
    }

    int x = 0;
    const int symbol = symbolSide();
    if (symbol) {
        const QRectF box(x, (height() - symbol) / 2.0, symbol, symbol);
        ParvoxKit::Symbols::paint(painter, m_symbol, ink, box);
        x += symbol + symbolSpacing;
    }
    painter.setPen(ink);
    painter.setFont(font());
    const QRect textRect(x, 0, width() - x, height());
    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     fontMetrics().elidedText(text(), Qt::ElideRight, textRect.width()));
}

} // namespace ParvoxLead
