/*
 * Counts impacts in one process-wide atomic, whatever their strength, until the count is reset.
 */
#include "ParvoxKit/Widgets/Haptics.h"

#include <atomic>

namespace ParvoxKit::Haptics {

namespace {
std::atomic<int> impacts{0};
}

void impact(double)
{
    ++impacts;
}

int impactCount()
{
    return impacts.load();
}

void resetImpactCount()
{
    impacts = 0;
}

} // namespace ParvoxKit::Haptics
