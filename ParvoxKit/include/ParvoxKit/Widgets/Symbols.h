#pragma once
// SF Symbols names mapped to SVG icons shipped in the kit's resources, tinted when drawn.

#include "ParvoxKit/Widgets/parvoxkitwidgets_export.h"

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>

class QPainter;
class QRectF;

namespace ParvoxKit::Symbols {

// True when the name has an icon ("mic.fill", "mic.slash", "qrcode", ...).
PARVOXKITWIDGETS_EXPORT bool has(const QString& sfName);
// The icon tinted with color, rendered at size (device-independent pixels) for devicePixelRatio.
PARVOXKITWIDGETS_EXPORT QPixmap pixmap(const QString& sfName, const QColor& color, QSize size,
                                       qreal devicePixelRatio = 1.0);
PARVOXKITWIDGETS_EXPORT QIcon icon(const QString& sfName, const QColor& color);
// Draws the tinted icon into rect, keeping its aspect ratio, centred.
PARVOXKITWIDGETS_EXPORT void paint(QPainter& painter, const QString& sfName, const QColor& color, const QRectF& rect);

} // namespace ParvoxKit::Symbols
