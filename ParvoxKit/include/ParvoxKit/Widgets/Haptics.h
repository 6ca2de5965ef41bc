#pragma once
// Haptic feedback. A desktop has no haptic engine, so an impact only counts itself, which lets
// tests see that the controls asked for one.

#include "ParvoxKit/Widgets/parvoxkitwidgets_export.h"

namespace ParvoxKit::Haptics {

// A medium-weight impact at the given intensity (0…1).
PARVOXKITWIDGETS_EXPORT void impact(double intensity = 1.0);

// Impacts asked for since the process started (or the last reset).
PARVOXKITWIDGETS_EXPORT int impactCount();
PARVOXKITWIDGETS_EXPORT void resetImpactCount();

} // namespace ParvoxKit::Haptics
