/*
 * Picks colours for light and dark palettes and computes spring motion in closed form. A
 * DynamicColor resolves through a widget's palette, or the application's when there is no widget,
 * and isDark decides between its two values. The Theme functions return references to shared
 * constants, so callers can keep them without copying. Spring needs no stepping: progress depends
 * on the elapsed time alone.
 */
#include "ParvoxKit/Widgets/Theme.h"

#include <QApplication>
#include <QWidget>
#include <cmath>
#include <numbers>

namespace ParvoxKit {

QColor DynamicColor::resolve(const QPalette& palette) const
{
    return Theme::isDark(palette) ? dark : light;
}

QColor DynamicColor::resolve(const QWidget* widget) const
{
    return resolve(widget ? widget->palette() : QGuiApplication::palette());
}

double Spring::progress(double t) const
{
    if (t <= 0)
        return 0;
    const double omega = 2 * std::numbers::pi / response;
    const double zeta = dampingFraction;
    // Handled apart because omegaD would be 0 at a damping of 1, dividing by zero below, and the
    // root of a negative number above 1.
    if (zeta >= 1) // critically damped (or over: treated as critical, which is what the kit uses)
        return 1 - std::exp(-omega * t) * (1 + omega * t);
    const double omegaD = omega * std::sqrt(1 - zeta * zeta);
    // Rises from 0 and passes 1 before settling; the 0.83 damping of press overshoots by about 0.9
    // %.
    return 1 - std::exp(-zeta * omega * t) * (std::cos(omegaD * t) + zeta * omega / omegaD * std::sin(omegaD * t));
}

double Spring::settlingTime() const
{
    // The envelope e^(-ζωt)·(1+ωt) bounds both cases; walk it until it falls under 0.1 %.
    const double omega = 2 * std::numbers::pi / response;
    const double decay = std::min(dampingFraction, 1.0) * omega;
    double t = 0;
    // The limit of 10 ends the walk for a spring with little or no damping, whose envelope may not
    // fall in time. The press spring settles at about 0.56.
    while (t < 10 && std::exp(-decay * t) * (1 + omega * t) > 0.001)
        t += 0.005;
    return t;
}

namespace Theme {

bool isDark(const QPalette& palette)
{
    // Compares the palette's own background and text, so custom palettes work too; equal lightness
    // counts as light.
    return palette.color(QPalette::Window).lightness() < palette.color(QPalette::WindowText).lightness();
}

namespace {
QColor rgb(double r, double g, double b, double a = 1) { return QColor::fromRgbF(float(r), float(g), float(b), float(a)); }
DynamicColor inkAt(double opacity) { return {rgb(0, 0, 0, opacity), rgb(1, 1, 1, opacity)}; }
} // namespace

// Function-local statics: initialised once, thread-safely, on first use.
const DynamicColor& ink() { static const DynamicColor c = inkAt(1); return c; }
// Holds white and black in the opposite order to ink, so each contrasts with the other in both
// modes.
const DynamicColor& paper() { static const DynamicColor c{rgb(1, 1, 1), rgb(0, 0, 0)}; return c; }
const QColor& live() { static const QColor c = rgb(1.0, 0.23, 0.19); return c; }
const DynamicColor& gray() { static const DynamicColor c{rgb(0.45, 0.45, 0.47), rgb(0.62, 0.62, 0.64)}; return c; }
const DynamicColor& surface() { static const DynamicColor c = inkAt(0.06); return c; }
const DynamicColor& border() { static const DynamicColor c = inkAt(0.12); return c; }
const DynamicColor& muted() { static const DynamicColor c = inkAt(0.55); return c; }
const DynamicColor& background() { return paper(); }
const Spring& press() { static const Spring s{0.31, 0.83, 0}; return s; }

} // namespace Theme
} // namespace ParvoxKit
