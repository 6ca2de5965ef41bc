/*
 * Renders each tinted symbol once and hands the kept pixmap to later paints with the same name,
 * colour, pixel size and ratio. paint() goes through pixmap(), which turns a logical side into
 * device pixels; sideFor() and squareAround() give callers the box to pass in.
 */
#include "SymbolCache.h"

#include "ParvoxKit/Widgets/Symbols.h"

#include <QFontInfo>
#include <QHash>
#include <QHashFunctions>
#include <cmath>

namespace ParvoxKit::SymbolCache {

qreal sideFor(const QFont& font)
{
    return std::round(QFontInfo(font).pixelSize() * 1.2);
}

namespace {

struct Key {
    QString name;
    QRgb color;
    int pixels;
    qreal devicePixelRatio;
    bool operator==(const Key&) const = default;
};

size_t qHash(const Key& key, size_t seed = 0)
{
    return qHashMulti(seed, key.name, key.color, key.pixels, key.devicePixelRatio);
}

} // namespace

QPixmap pixmap(const QString& sfName, const QColor& color, qreal side, qreal devicePixelRatio)
{
    // Called from the GUI thread only, like all painting of widgets; on every frame of an
    // animation, so the key is cheap to make.
    static QHash<Key, QPixmap> cache;
    // A side of 16 at ratio 1.5 gives 24 pixels. The floor of 1 keeps a zero side from asking for
    // an empty pixmap.
    const int pixels = std::max(1, int(std::lround(side * devicePixelRatio)));
    const Key key{sfName, color.rgba(), pixels, devicePixelRatio};
    auto it = cache.constFind(key);
    if (it != cache.constEnd())
        return *it;
    // Emptied wholesale rather than entry by entry, so it holds 257 pixmaps at most.
    if (cache.size() > 256)
        cache.clear();
    // The size is already in device pixels, hence ratio 1.0 here.
    QPixmap scaled = Symbols::pixmap(sfName, color, QSize(pixels, pixels), 1.0);
    scaled.setDevicePixelRatio(devicePixelRatio);
    cache.insert(key, scaled);
    return scaled;
}

void paint(QPainter& painter, const QString& sfName, const QColor& color, const QRectF& box, qreal devicePixelRatio)
{
    const QPixmap symbol = pixmap(sfName, color, box.width(), devicePixelRatio);
    painter.drawPixmap(box, symbol, QRectF(symbol.rect()));
}

QRectF squareAround(const QPointF& centre, qreal side)
{
    return {centre.x() - side / 2, centre.y() - side / 2, side, side};
}

} // namespace ParvoxKit::SymbolCache
