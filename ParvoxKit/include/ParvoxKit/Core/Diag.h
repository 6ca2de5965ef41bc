#pragma once
// The kit's diagnostics log: each line goes to the journal and to a short list of recent lines
// kept in the hosting application's settings, newest first: the store it names at start
// (setStore), else its default QSettings (its organisation and application names).

#include "ParvoxKit/Core/parvoxkitcore_export.h"
#include "ParvoxKit/Core/SettingsFile.h"

#include <QLatin1String>
#include <QString>
#include <QStringList>

#include <optional>

namespace ParvoxKit::Diag {

// The settings key of the stored lines.
inline constexpr QLatin1String key{"diag"};

// At most this many lines are kept.
inline constexpr int maxLines = 60;

// The store that log writes to and lines reads from, from now on; none: the host's default
// settings again. Lines already logged stay in the store they went to.
PARVOXKITCORE_EXPORT void setStore(std::optional<SettingsFile> store);

// Callable from any thread; the message is logged as is, unredacted: never pass it a secret.
PARVOXKITCORE_EXPORT void log(const QString& message);

// The stored lines, newest first; each is "<local time> <message>".
PARVOXKITCORE_EXPORT QStringList lines();

} // namespace ParvoxKit::Diag
