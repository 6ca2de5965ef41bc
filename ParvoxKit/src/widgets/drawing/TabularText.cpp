/*
 * Splits a line into pieces, one per ASCII digit and one per run of other characters, then draws
 * each at its stored offset. layout() measures and draw() measures the digits again to centre
 * them, so both need the same font.
 */
#include "TabularText.h"

#include <QFontMetricsF>
#include <QPainter>

namespace ParvoxKit::TabularText {

namespace {

qreal digitAdvance(const QFontMetricsF& metrics)
{
    qreal widest = 0;
    for (char c = '0'; c <= '9'; ++c)
        widest = std::max(widest, metrics.horizontalAdvance(QChar(c)));
    return widest;
}

} // namespace

Layout layout(const QString& text, const QFont& font)
{
    const QFontMetricsF metrics(font);
    const qreal cell = digitAdvance(metrics);
    Layout result;
    qreal x = 0;
    QString run;
    // Ends the pending run at x. It must run before a digit is placed, and once after the loop, or
    // trailing text is lost. With a cell of 7 and a colon of 3, "12:05" starts its pieces at 0, 7,
    // 14, 17 and 24, and is 31 wide.
    auto flush = [&] {
        if (run.isEmpty())
            return;
        const qreal w = metrics.horizontalAdvance(run);
        result.pieces.append({run, x, w});
        x += w;
        run.clear();
    };
    for (QChar c : text) {
        if (c.isDigit() && c.unicode() < 128) {
            flush();
            result.pieces.append({QString(c), x, cell});
            x += cell;
        } else {
            run.append(c);
        }
    }
    flush();
    result.width = x;
    return result;
}

qreal width(const QString& text, const QFont& font)
{
    return layout(text, font).width;
}

void draw(QPainter& painter, const QPointF& origin, const Layout& layout, const QFont& font)
{
    painter.setFont(font);
    const QFontMetricsF metrics(font);
    for (const Piece& piece : layout.pieces) {
        qreal x = origin.x() + piece.x;
        if (piece.text.size() == 1 && piece.text.at(0).isDigit())
            x += (piece.width - metrics.horizontalAdvance(piece.text)) / 2; // centred in its cell
        painter.drawText(QPointF(x, origin.y()), piece.text);
    }
}

void draw(QPainter& painter, const QPointF& origin, const QString& text, const QFont& font)
{
    draw(painter, origin, layout(text, font), font);
}

} // namespace ParvoxKit::TabularText
