/*
 * Draws named SVG icons from the Qt resources in any single colour. A name is checked against the
 * resources, parsed once into a shared renderer cache, then rasterised at device resolution and
 * tinted. Both icon and paint go through pixmap, so fitting and tinting happen in one place. A
 * name without a usable file gives an empty result or draws nothing.
 */
#include "ParvoxKit/Widgets/Symbols.h"

#include <QFile>
#include <QHash>
#include <QPaintDevice>
#include <QPainter>
#include <QSvgRenderer>
#include <cmath>
#include <memory>
#include <mutex>

namespace ParvoxKit::Symbols {

namespace {

QString resourcePath(const QString& sfName)
{
    return QStringLiteral(":/icons/") + sfName + QStringLiteral(".svg");
}

// Parsed once per name: the views draw the same few icons on every paint.
QSvgRenderer* renderer(const QString& sfName)
{
    static std::mutex mutex;
    static QHash<QString, std::shared_ptr<QSvgRenderer>> cache;
    // Held for lookup and parsing. The raw pointer outlives the lock because the static cache owns
    // the renderer and no entry is ever removed.
    std::lock_guard lock(mutex);
    auto it = cache.find(sfName);
    if (it == cache.end()) {
        auto svg = std::make_shared<QSvgRenderer>(resourcePath(sfName));
        // The null is cached too, so a file that fails to parse is not parsed again and callers
        // get a null pointer.
        if (!svg->isValid())
            svg.reset();
        it = cache.insert(sfName, svg);
    }
    return it->get();
}

// The largest rect of the icon's aspect ratio that fits in bounds, centred.
QRectF fitted(QSizeF iconSize, const QRectF& bounds)
{
    if (iconSize.isEmpty())
        return bounds;
    // A 24 by 12 icon in a 48 by 48 box becomes 48 by 24, with 12 free above and below.
    const QSizeF size = iconSize.scaled(bounds.size(), Qt::KeepAspectRatio);
    return QRectF(bounds.center() - QPointF(size.width() / 2, size.height() / 2), size);
}

} // namespace

bool has(const QString& sfName)
{
    return !sfName.isEmpty() && QFile::exists(resourcePath(sfName));
}

QPixmap pixmap(const QString& sfName, const QColor& color, QSize size, qreal devicePixelRatio)
{
    // Asking has first keeps unknown names out of the renderer cache.
    QSvgRenderer* svg = has(sfName) ? renderer(sfName) : nullptr;
    if (!svg || size.isEmpty())
        return {};
    // A side of 16 at ratio 1.25 gives 20 pixels; the minimum of 1 keeps a tiny size from
    // producing a null pixmap.
    const QSize pixels(qMax(1, qRound(size.width() * devicePixelRatio)), qMax(1, qRound(size.height() * devicePixelRatio)));
    QPixmap result(pixels);
    result.fill(Qt::transparent);
    {
        QPainter painter(&result);
        painter.setRenderHint(QPainter::Antialiasing);
        svg->render(&painter, fitted(svg->defaultSize(), QRectF(QPointF(0, 0), QSizeF(pixels))));
        // Keep the icon's coverage, take the colour: one SVG serves every tint.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(result.rect(), color);
    }
    // Set only after painting, so the drawing above works in whole device pixels.
    result.setDevicePixelRatio(devicePixelRatio);
    return result;
}

QIcon icon(const QString& sfName, const QColor& color)
{
    QIcon result;
    if (!has(sfName))
        return result;
    for (int side : {16, 22, 24, 32, 48, 64, 128})
        result.addPixmap(pixmap(sfName, color, QSize(side, side)));
    return result;
}

void paint(QPainter& painter, const QString& sfName, const QColor& color, const QRectF& rect)
{
    QSvgRenderer* svg = has(sfName) ? renderer(sfName) : nullptr;
    if (!svg || rect.isEmpty())
        return;
    const QRectF target = fitted(svg->defaultSize(), rect);
    const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    // Rounding can turn a side such as 0.3 into 0, which pixmap answers with an empty result,
    // hence the minimum of 1 by 1.
    const QPixmap tinted = pixmap(sfName, color, target.size().toSize().expandedTo(QSize(1, 1)), dpr);
    painter.drawPixmap(QPointF(target.topLeft()), tinted);
}

} // namespace ParvoxKit::Symbols
