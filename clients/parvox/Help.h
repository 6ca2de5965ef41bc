#pragma once
// The help texts: the whole usage, and the help of one command.

#include <QString>

namespace ParvoxCli {

QString usageText();
// The help of one command ("push sync") or of each command of a group ("push"); the whole
// usage for a name it does not know.
QString commandHelp(const QString& command);
// The line that follows a usage error.
QString usageHint(const QString& command);

} // namespace ParvoxCli
