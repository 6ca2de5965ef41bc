#pragma once
// Appending a request path to a base address, as every HTTP client of the system does.

#include "ParvoxKit/Core/parvoxkitcore_export.h"

#include <QString>
#include <QUrl>

namespace ParvoxKit {

// path goes after base's own path, with one "/" between them; its slashes keep separating
// segments and what a path cannot hold (a space, "%", "?", "#", non-ASCII) is percent-encoded.
PARVOXKITCORE_EXPORT QUrl appendPath(QUrl base, const QString& path);

} // namespace ParvoxKit
