#pragma once
// Where this device's token is kept: the Secret Service, or, when the user asked for it on a
// machine without one, a file only its owner can read.

#include <QString>
#include <optional>

namespace ParvoxCli::DeviceToken {

// The token from the file when there is one, else from the Secret Service (parvox's own entry).
std::optional<QString> load();

// $XDG_CONFIG_HOME/parvox/device-token
QString filePath();
bool isInFile();

// Writes the file with mode 0600 (made so before any byte goes in); false when that failed.
bool saveToFile(const QString& token);

// Forgets it in both places.
void forget();

} // namespace ParvoxCli::DeviceToken
