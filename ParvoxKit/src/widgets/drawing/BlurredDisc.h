#pragma once
// A blurred disc (a glow or a round shadow) drawn as one radial gradient: the disc's edge
// follows the Gaussian blur's profile, at a fraction of what a real blur costs per frame.

#include <QColor>
#include <QPointF>
#include <QRadialGradient>

class QPainter;

namespace ParvoxKit::BlurredDisc {

// sigma of the Gaussian for a blur or shadow "radius" as the kit's controls give it.
qreal sigmaForRadius(qreal blurRadius);
// How far from the centre the blurred disc still shows.
qreal extent(qreal radius, qreal sigma);
QRadialGradient gradient(const QPointF& center, qreal radius, qreal sigma, const QColor& color);
// Fills the disc's whole extent with its gradient.
void paint(QPainter& painter, const QPointF& center, qreal radius, qreal sigma, const QColor& color);

} // namespace ParvoxKit::BlurredDisc
