#pragma once
// Tinted symbol pixmaps kept between paints: controls that redraw on every frame must not
// render SVG each time.

#include <QColor>
#include <QPixmap>
#include <QString>

namespace ParvoxKit::SymbolCache {

// The symbol tinted with color in a side × side square (device-independent pixels).
QPixmap pixmap(const QString& sfName, const QColor& color, qreal side, qreal devicePixelRatio);

} // namespace ParvoxKit::SymbolCache
