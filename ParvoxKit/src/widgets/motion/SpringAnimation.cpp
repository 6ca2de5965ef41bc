/*
 * Moves a number to a target along the closed-form solution of a damped oscillator, so each value
 * follows from the time since the motion began and errors do not build up between frames.
 * animateTo() records start value, velocity and target, the animation's clock calls
 * updateCurrentTime(), and valueAt() works out the value that setCurrentValue() stores and
 * announces. A new target given mid-flight starts a fresh motion from the present value and
 * velocity.
 */
#include "SpringAnimation.h"

#include <cmath>
#include <numbers>

namespace ParvoxKit {

SpringAnimation::SpringAnimation(const Spring& spring, double initialValue, QObject* parent)
    : QAbstractAnimation(parent), m_spring(spring), m_value(initialValue), m_target(initialValue),
      m_startValue(initialValue)
{
}

void SpringAnimation::animateTo(double target)
{
    // Both are read before stop() and before the fields below change: afterwards state() is no
    // longer Running and velocityAt() would describe another motion.
    const double elapsed = state() == Running ? currentTime() / 1000.0 : 0;
    const double velocity = state() == Running ? velocityAt(elapsed) : 0;
    stop();
    m_startValue = m_value;
    m_startVelocity = velocity;
    m_target = target;
    if (m_startValue == m_target && m_startVelocity == 0)
        return;
    start();
}

void SpringAnimation::setValue(double value)
{
    stop();
    m_target = value;
    m_startValue = value;
    m_startVelocity = 0;
    setCurrentValue(value);
}

// The damped oscillator of Spring (mass 1) from displacement a = start − target and velocity v0.
// With v0 = 0 this is exactly Spring::progress.
double SpringAnimation::valueAt(double t) const
{
    if (t <= 0)
        return m_startValue;
    // The exponential never quite gets to the target, so the end of the motion lands on it
    // exactly.
    if (t * 1000 >= duration())
        return m_target;
    const double omega = 2 * std::numbers::pi / m_spring.response;
    const double zeta = m_spring.dampingFraction;
    const double a = m_startValue - m_target;
    const double v0 = m_startVelocity;
    // Damping above 1 is treated as exactly 1: zeta does not enter this formula.
    if (zeta >= 1)
        return m_target + (a + (v0 + omega * a) * t) * std::exp(-omega * t);
    const double omegaD = omega * std::sqrt(1 - zeta * zeta);
    const double b = (v0 + zeta * omega * a) / omegaD;
    return m_target + std::exp(-zeta * omega * t) * (a * std::cos(omegaD * t) + b * std::sin(omegaD * t));
}

double SpringAnimation::velocityAt(double t) const
{
    if (t * 1000 >= duration())
        return 0;
    const double omega = 2 * std::numbers::pi / m_spring.response;
    const double zeta = m_spring.dampingFraction;
    const double a = m_startValue - m_target;
    const double v0 = m_startVelocity;
    if (zeta >= 1) {
        const double c = v0 + omega * a;
        return (c - omega * (a + c * t)) * std::exp(-omega * t);
    }
    const double omegaD = omega * std::sqrt(1 - zeta * zeta);
    const double b = (v0 + zeta * omega * a) / omegaD;
    const double e = std::exp(-zeta * omega * t);
    return e * ((b * omegaD - zeta * omega * a) * std::cos(omegaD * t) - (a * omegaD + zeta * omega * b) * std::sin(omegaD * t));
}

int SpringAnimation::duration() const
{
    // Rounded up to whole milliseconds, so 0.3504 s gives 351.
    return std::max(1, int(std::ceil(m_spring.settlingTime() * 1000)));
}

void SpringAnimation::updateCurrentTime(int currentTime)
{
    setCurrentValue(valueAt(currentTime / 1000.0));
}

void SpringAnimation::setCurrentValue(double value)
{
    if (value == m_value)
        return;
    m_value = value;
    emit valueChanged(value);
}

} // namespace ParvoxKit
