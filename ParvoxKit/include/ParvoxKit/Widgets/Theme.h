#pragma once
// The kit's palette and its one spring. Dynamic colours are resolved at paint time from the
// palette being drawn: dark when the window colour is darker than the text colour.

#include "ParvoxKit/Widgets/parvoxkitwidgets_export.h"

#include <QColor>
#include <QPalette>

class QWidget;

namespace ParvoxKit {

// A colour with a light and a dark value, picked when it is drawn.
struct PARVOXKITWIDGETS_EXPORT DynamicColor {
    QColor light;
    QColor dark;

    QColor resolve(const QPalette& palette) const;
    QColor resolve(const QWidget* widget) const; // the widget's palette; the application's when null
    bool operator==(const DynamicColor&) const = default;
};

// A spring in response / damping-fraction form (mass 1): stiffness (2π / response)², damping
// 4π · dampingFraction / response. progress(t) goes from 0 at t = 0 towards 1.
struct PARVOXKITWIDGETS_EXPORT Spring {
    double response = 0.31;
    double dampingFraction = 0.83;
    double blendDuration = 0;

    double progress(double seconds) const;
    // Time after which the motion stays within 0.1 % of its target.
    double settlingTime() const;
};

namespace Theme {

PARVOXKITWIDGETS_EXPORT bool isDark(const QPalette& palette);

PARVOXKITWIDGETS_EXPORT const DynamicColor& ink();
PARVOXKITWIDGETS_EXPORT const DynamicColor& paper();
PARVOXKITWIDGETS_EXPORT const QColor& live();
PARVOXKITWIDGETS_EXPORT const DynamicColor& gray();
PARVOXKITWIDGETS_EXPORT const DynamicColor& surface();
PARVOXKITWIDGETS_EXPORT const DynamicColor& border();
PARVOXKITWIDGETS_EXPORT const DynamicColor& muted();
PARVOXKITWIDGETS_EXPORT const DynamicColor& background(); // the very value of paper()
PARVOXKITWIDGETS_EXPORT const Spring& press();

} // namespace Theme
} // namespace ParvoxKit
