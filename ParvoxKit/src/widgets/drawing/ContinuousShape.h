#pragma once
// Rounded rectangles and capsules with the smooth ("continuous") corner curve the kit draws.

#include <QPainterPath>
#include <QRectF>

namespace ParvoxKit::ContinuousShape {

// A rounded rectangle whose corners ease into the straight edges. When the rect is too small
// for the smooth corner, falls back to circular corners with the radius clamped to fit.
QPainterPath roundedRect(const QRectF& rect, qreal radius);
// A rounded rectangle with the largest radius that fits: half the shorter side.
QPainterPath capsule(const QRectF& rect);

// The same shapes inset by half a line width, so a stroke of that width lies wholly inside rect.
QPainterPath insetRoundedRect(const QRectF& rect, qreal radius, qreal lineWidth);
QPainterPath insetCapsule(const QRectF& rect, qreal lineWidth);

} // namespace ParvoxKit::ContinuousShape
