#pragma once
// The kit's palette and its one spring. Dynamic colours are resolved at paint time from the
// palette being drawn: dark when the window colour is darker than the text colour.

#include <QColor>
#include <QPalette>

class QWidget;

namespace ParvoxKit {

// A colour with a light and a dark value, picked when it is drawn.
struct DynamicColor {
    QColor light;
    QColor dark;

    QColor resolve(const QPalette& palette) const;
    QColor resolve(const QWidget* widget) const; // the widget's palette; the application's when null
    bool operator==(const DynamicColor&) const = default;
};

// A spring in response / damping-fraction form (mass 1): stiffness (2π / response)², damping
// 4π · dampingFraction / response. progress(t) goes from 0 at t = 0 towards 1.
struct Spring {
    double response = 0.31;
    double dampingFraction = 0.83;
    double blendDuration = 0;

    double progress(double seconds) const;
    // Time after which the motion stays within 0.1 % of its target.
    double settlingTime() const;
};

namespace Theme {

bool isDark(const QPalette& palette);

const DynamicColor& ink();
const DynamicColor& paper();
const QColor& live();
const DynamicColor& gray();
const DynamicColor& surface();
const DynamicColor& border();
const DynamicColor& muted();
const DynamicColor& background(); // the very value of paper()
const Spring& press();

} // namespace Theme
} // namespace ParvoxKit
