#pragma once
// The brand's display name, as an application's Info dictionary gives it. Where that dictionary
// lies is the host's business (the home base reads its bundle's Info.json).

#include "ParvoxKit/Core/parvoxkitcore_export.h"

#include <QJsonObject>
#include <QLatin1String>
#include <QString>

namespace ParvoxKit::Brand {

inline constexpr QLatin1String displayNameKey{"CFBundleDisplayName"};

// "ParvoxLead": the name of a host that gives none.
PARVOXKITCORE_EXPORT QString defaultName();

// displayNameKey of info when it is a JSON string (also an empty one), else defaultName().
PARVOXKITCORE_EXPORT QString name(const QJsonObject& info);

} // namespace ParvoxKit::Brand
