#pragma once
// Secrets taken from standard input or a file rather than the command line, where every local
// user can read them.

#include <QString>

namespace ParvoxCli {

// The content of the file at path, or of standard input for "-", without surrounding white
// space. Throws ParvoxError when it cannot be read or is empty; what names it in the message.
QString readSecret(const QString& path, const QString& what);

// The argument itself, or for "-" the secret read from standard input, as readSecret does.
QString secretArgument(const QString& argument, const QString& what);

} // namespace ParvoxCli
