/*
 * Renders each symbol once per colour, pixel size and device pixel ratio, and returns the stored
 * pixmap on later calls.
 */
#include "SymbolCache.h"

#include "ParvoxKit/Symbols.h"

#include <QFontInfo>
#include <QHash>
#include <cmath>

namespace ParvoxKit::SymbolCache {

qreal sideFor(const QFont& font)
{
    return std::round(QFontInfo(font).pixelSize() * 1.2);
}

QPixmap pixmap(const QString& sfName, const QColor& color, qreal side, qreal devicePixelRatio)
{
    // Called from the GUI thread only, like all painting of widgets.
    static QHash<QString, QPixmap> cache;
    // A side of 20 at ratio 1.5 gives 30 pixels, and never less than one.
    const int pixels = std::max(1, int(std::lround(side * devicePixelRatio)));
    // The ratio is part of the key because 15 at 2.0 and 30 at 1.0 share a pixel count but not a
    // pixmap.
    const QString key = sfName + QLatin1Char('|') + QString::number(color.rgba(), 16) + QLatin1Char('|')
        + QString::number(pixels) + QLatin1Char('|') + QString::number(devicePixelRatio);
    auto it = cache.find(key);
    if (it != cache.end())
        return *it;
    if (cache.size() > 256)
        cache.clear();
    const QPixmap result = Symbols::pixmap(sfName, color, QSize(pixels, pixels), 1.0);
    QPixmap scaled = result;
    scaled.setDevicePixelRatio(devicePixelRatio);
    cache.insert(key, scaled);
    return scaled;
}

} // namespace ParvoxKit::SymbolCache
