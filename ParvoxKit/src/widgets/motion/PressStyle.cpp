/*
 * Turns a button's pressed and released signals into a spring between 0 and 1 whose changes
 * repaint the button, and applies the resulting scale and opacity to its painter.
 */
#include "PressStyle.h"

#include "SpringAnimation.h"

#include <QAbstractButton>
#include <QPainter>

namespace ParvoxKit {

PressStyle::PressStyle(QAbstractButton* button)
    : QObject(button), m_spring(new SpringAnimation(Theme::press(), button->isDown() ? 1 : 0, this))
{
    connect(button, &QAbstractButton::pressed, m_spring, [this] { m_spring->animateTo(1); });
    connect(button, &QAbstractButton::released, m_spring, [this] { m_spring->animateTo(0); });
    connect(m_spring, &SpringAnimation::valueChanged, button, qOverload<>(&QWidget::update));
}

double PressStyle::amount() const
{
    return m_spring->value();
}

void PressStyle::apply(QPainter& painter, const QRectF& bounds) const
{
    apply(painter, bounds, scale(), opacity());
}

void PressStyle::apply(QPainter& painter, const QRectF& bounds, double scale, double opacity)
{
    const QPointF c = bounds.center();
    // Moves the centre to the origin, scales, and moves back, so c stays put: at 0.97 a point 100
    // from it lands 97 away.
    painter.translate(c);
    painter.scale(scale, scale);
    painter.translate(-c);
    painter.setOpacity(painter.opacity() * std::clamp(opacity, 0.0, 1.0));
}

} // namespace ParvoxKit
