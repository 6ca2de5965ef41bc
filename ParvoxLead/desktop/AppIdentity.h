#pragma once
// The app's names on the desktop: the reverse-DNS id of its desktop file, which is also its
// D-Bus well-known name, and the object path derived from it.

#include <QLatin1String>

namespace ParvoxLead::AppIdentity {

inline constexpr QLatin1String id{"org.parvox.ParvoxLead"};
inline constexpr QLatin1String objectPath{"/org/parvox/ParvoxLead"};
inline constexpr QLatin1String program{"parvox-lead"};

} // namespace ParvoxLead::AppIdentity
