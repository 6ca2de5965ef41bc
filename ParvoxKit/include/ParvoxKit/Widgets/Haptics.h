#pragma once
// Haptic feedback. A desktop has no haptic engine, so an impact only counts itself, which lets
// tests see that the controls asked for one.

namespace ParvoxKit::Haptics {

// A medium-weight impact at the given intensity (0…1).
void impact(double intensity = 1.0);

// Impacts asked for since the process started (or the last reset).
int impactCount();
void resetImpactCount();

} // namespace ParvoxKit::Haptics
