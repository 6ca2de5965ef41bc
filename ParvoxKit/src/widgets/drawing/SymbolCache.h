#pragma once
// Tinted symbol pixmaps kept between paints: controls that redraw on every frame must not
// render SVG each time.

#include <QColor>
#include <QFont>
#include <QPainter>
#include <QPixmap>
#include <QString>

namespace ParvoxKit::SymbolCache {

// The square a symbol takes beside text of this font: a little more than the font's em, as
// the icons keep a margin inside their box.
qreal sideFor(const QFont& font);

// The symbol tinted with color in a side × side square (device-independent pixels).
QPixmap pixmap(const QString& sfName, const QColor& color, qreal side, qreal devicePixelRatio);
// That pixmap drawn into box, a square.
void paint(QPainter& painter, const QString& sfName, const QColor& color, const QRectF& box, qreal devicePixelRatio);
// The square of the given side centred on centre.
QRectF squareAround(const QPointF& centre, qreal side);

} // namespace ParvoxKit::SymbolCache
