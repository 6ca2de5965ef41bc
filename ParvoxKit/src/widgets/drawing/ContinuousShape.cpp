/*
 * Builds closed painter paths for rounded rectangles and capsules. Corners normally ease out of
 * the straight edges through three cubic curves each, but fall back to plain rounded ones when the
 * sides are too short. The inset variants shrink the rectangle first and then use the same
 * builders; an empty rectangle gives an empty path.
 */
#include "ContinuousShape.h"

#include <algorithm>

namespace ParvoxKit::ContinuousShape {

namespace {

// Control points of one smooth corner, in units of the radius, measured from the corner: the
// curve leaves the edge 1.52866 radii before the corner and meets the circle's diagonal.
constexpr qreal reach = 1.52866483;
// c1 and c2 are controls lying on the edge, m1 and m2 the coordinates where two curves join, d1
// and d2 the controls of the middle curve. Each corner's second half swaps the coordinates, so
// both halves stay mirror images.
constexpr qreal c1 = 1.08849323;
constexpr qreal c2 = 0.86840689;
constexpr qreal m1 = 0.63149399;
constexpr qreal m2 = 0.07491100;
constexpr qreal d1 = 0.37282392;
constexpr qreal d2 = 0.16905899;

} // namespace

QPainterPath roundedRect(const QRectF& rect, qreal radius)
{
    QPainterPath path;
    if (rect.isEmpty())
        return path;
    const qreal half = std::min(rect.width(), rect.height()) / 2;
    radius = std::max<qreal>(0, radius);
    if (radius <= 0) {
        path.addRect(rect);
        return path;
    }
    // Two smooth corners must fit on the shorter side. For 100 × 40, half is 20: radius 13 reaches
    // 19.9 and fits, 14 reaches 21.4 and gets plain corners, and 30 is also cut to 20.
    if (radius * reach > half) {
        const qreal r = std::min(radius, half);
        path.addRoundedRect(rect, r, r);
        return path;
    }
    const qreal r = radius;
    const qreal l = rect.left(), t = rect.top(), rt = rect.right(), b = rect.bottom();
    // The outline runs clockwise from the end of the top-left corner, each curve starting where
    // the last one stopped.
    path.moveTo(l + reach * r, t);
    // top-right
    path.lineTo(rt - reach * r, t);
    path.cubicTo(rt - c1 * r, t, rt - c2 * r, t, rt - m1 * r, t + m2 * r);
    path.cubicTo(rt - d1 * r, t + d2 * r, rt - d2 * r, t + d1 * r, rt - m2 * r, t + m1 * r);
    path.cubicTo(rt, t + c2 * r, rt, t + c1 * r, rt, t + reach * r);
    // bottom-right
    path.lineTo(rt, b - reach * r);
    path.cubicTo(rt, b - c1 * r, rt, b - c2 * r, rt - m2 * r, b - m1 * r);
    path.cubicTo(rt - d2 * r, b - d1 * r, rt - d1 * r, b - d2 * r, rt - m1 * r, b - m2 * r);
    path.cubicTo(rt - c2 * r, b, rt - c1 * r, b, rt - reach * r, b);
    // bottom-left
    path.lineTo(l + reach * r, b);
    path.cubicTo(l + c1 * r, b, l + c2 * r, b, l + m1 * r, b - m2 * r);
    path.cubicTo(l + d1 * r, b - d2 * r, l + d2 * r, b - d1 * r, l + m2 * r, b - m1 * r);
    path.cubicTo(l, b - c2 * r, l, b - c1 * r, l, b - reach * r);
    // top-left
    path.lineTo(l, t + reach * r);
    path.cubicTo(l, t + c1 * r, l, t + c2 * r, l + m2 * r, t + m1 * r);
    path.cubicTo(l + d2 * r, t + d1 * r, l + d1 * r, t + d2 * r, l + m1 * r, t + m2 * r);
    path.cubicTo(l + c2 * r, t, l + c1 * r, t, l + reach * r, t);
    path.closeSubpath();
    return path;
}

QPainterPath capsule(const QRectF& rect)
{
    QPainterPath path;
    if (rect.isEmpty())
        return path;
    const qreal r = std::min(rect.width(), rect.height()) / 2;
    path.addRoundedRect(rect, r, r);
    return path;
}

QPainterPath insetRoundedRect(const QRectF& rect, qreal radius, qreal lineWidth)
{
    // Half the line width on each side keeps a centred stroke inside rect. Radius 10 with a line
    // of 2 becomes 9, so the stroke's outer edge keeps about the asked radius.
    const qreal h = lineWidth / 2;
    return roundedRect(rect.adjusted(h, h, -h, -h), std::max<qreal>(0, radius - h));
}

QPainterPath insetCapsule(const QRectF& rect, qreal lineWidth)
{
    const qreal h = lineWidth / 2;
    return capsule(rect.adjusted(h, h, -h, -h));
}

} // namespace ParvoxKit::ContinuousShape
