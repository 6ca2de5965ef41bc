#pragma once
// Where the running program's resources live: <directory of the executable>/../share/parvox-lead,
// holding the bundled node, the server and Info.json.

#include <QJsonObject>
#include <QString>

namespace ParvoxLead::Bundle {

// The resources directory, or an empty text when it does not exist.
QString resourcesDirectory();

// Replaces the directory found from the executable (tests).
// An empty text goes back to the default.
void setResourcesDirectory(const QString& path);

// Info.json of the resources directory; an empty object when it is missing or not a JSON object.
QJsonObject info();
// Info.json of the given resources directory.
QJsonObject info(const QString& resourcesDirectory);

// The app's display name: the kit's brand rule on info(), read afresh on every call.
QString displayName();

} // namespace ParvoxLead::Bundle
