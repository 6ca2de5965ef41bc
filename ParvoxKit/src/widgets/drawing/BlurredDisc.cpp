/*
 * Approximates a blurred disc with a radial gradient whose alpha follows a fixed edge profile,
 * scaled by sigma around the radius. paint fills the gradient out to the extent and leaves the
 * painter's pen and brush changed.
 */
#include "BlurredDisc.h"

#include <QPainter>
#include <array>
#include <cmath>

namespace ParvoxKit::BlurredDisc {

namespace {

constexpr int stopCount = 12;

// Coverage of a blurred edge at d standard deviations outside it: ½·erfc(d/√2), precomputed
// for the offsets the stops use (−3σ … +3σ).
const std::array<qreal, stopCount>& edgeProfile()
{
    static const std::array<qreal, stopCount> profile = [] {
        std::array<qreal, stopCount> p{};
        for (int i = 0; i < stopCount; ++i) {
            // Twelve stops span eleven steps of 6/11, so i = 0 gives −3 (coverage about 0.9987)
            // and i = 11 gives +3 (about 0.0013).
            const qreal d = -3 + 6.0 * i / (stopCount - 1);
            p[i] = 0.5 * std::erfc(d / std::sqrt(2.0));
        }
        return p;
    }();
    return profile;
}

} // namespace

qreal sigmaForRadius(qreal blurRadius)
{
    return blurRadius / 2;
}

qreal extent(qreal radius, qreal sigma)
{
    return radius + 3 * sigma;
}

QRadialGradient gradient(const QPointF& center, qreal radius, qreal sigma, const QColor& color)
{
    const qreal outer = extent(radius, sigma);
    QRadialGradient g(center, std::max<qreal>(outer, 0.001));
    if (outer <= 0)
        return g;
    const auto& profile = edgeProfile();
    QColor c = color;
    const qreal alpha = color.alphaF();
    // Inside radius − 3σ the disc is solid.
    c.setAlphaF(float(alpha * profile[0]));
    g.setColorAt(0, c);
    for (int i = 0; i < stopCount; ++i) {
        const qreal r = radius + sigma * (-3 + 6.0 * i / (stopCount - 1));
        // A radius under 3σ puts the first stops behind the centre: radius 10 with sigma 5 starts
        // at −5.
        if (r < 0)
            continue;
        // The last stop is forced to zero, or the remaining 0.0013 would end in a step at the rim.
        c.setAlphaF(float(alpha * (i == stopCount - 1 ? 0 : profile[i])));
        g.setColorAt(std::clamp(r / outer, 0.0, 1.0), c);
    }
    return g;
}

void paint(QPainter& painter, const QPointF& center, qreal radius, qreal sigma, const QColor& color)
{
    // With sigma 0 every stop would land at position 1, so a sharp disc is filled directly.
    if (sigma <= 0) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawEllipse(center, radius, radius);
        return;
    }
    const qreal outer = extent(radius, sigma);
    painter.setPen(Qt::NoPen);
    painter.setBrush(gradient(center, radius, sigma, color));
    painter.drawEllipse(center, outer, outer);
}

} // namespace ParvoxKit::BlurredDisc
