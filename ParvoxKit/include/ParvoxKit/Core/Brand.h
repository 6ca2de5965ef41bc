#pragma once
// The application's display name, as the bundle's Info.json gives it.

#include <QString>

namespace ParvoxKit::Brand {

// "CFBundleDisplayName" of Info.json when it is a JSON string (also an empty one), else
// "ParvoxLead". Read afresh on every call.
QString name();

} // namespace ParvoxKit::Brand
