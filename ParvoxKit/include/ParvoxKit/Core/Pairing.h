#pragma once
// The pairing link a phone scans (parvox://pair?u=…&s=…&n=…), server addresses typed by hand,
// and the client settings kept between launches in the settings store the host application
// gives (its own QSettings, as a rule).

#include "ParvoxKit/Core/parvoxkitcore_export.h"

#include <QLatin1String>
#include <QString>
#include <QUrl>
#include <optional>

class QSettings;

namespace ParvoxKit::Pairing {

struct PARVOXKITCORE_EXPORT Link {
    QUrl server;   // http or https, with a host
    QString secret; // never empty
    std::optional<QString> macName;

    friend bool operator==(const Link&, const Link&) = default;
};

inline constexpr QLatin1String serverKey{"server"};
inline constexpr QLatin1String agentNameKey{"agentName"};
inline constexpr QLatin1String macNameKey{"macName"};

// None unless the scheme is "parvox", the host "pair", "u" an http(s) URL with a host and "s"
// non-empty. QUrl folds the scheme and host to lower case, so this form cannot see their case.
PARVOXKITCORE_EXPORT std::optional<Link> parse(const QUrl& link);
// The scanned text as it is: also rejects a scheme or host that differs from "parvox" or "pair"
// only in letter case.
PARVOXKITCORE_EXPORT std::optional<Link> parse(const QString& scannedText);

// An address as a user typed it; https is assumed when no scheme is given. A scheme must be
// written "https" or "http" exactly, as in a link: "HTTPS://mac" is refused.
PARVOXKITCORE_EXPORT std::optional<QUrl> serverURL(const QString& typed);

PARVOXKITCORE_EXPORT std::optional<QUrl> server(const QSettings& settings);
PARVOXKITCORE_EXPORT QString agentName(const QSettings& settings); // "Agent" when none is stored
PARVOXKITCORE_EXPORT std::optional<QString> macName(const QSettings& settings);

// Writes only what is given and never removes a key; an empty agent name is ignored, an empty
// Mac name is stored.
PARVOXKITCORE_EXPORT void save(QSettings& settings, std::optional<QUrl> server, std::optional<QString> agentName,
                               std::optional<QString> macName);

// For a device paired before links carried the server: writes the built-in legacy server and
// the agent name "Lead Dev" when no usable server is stored.
PARVOXKITCORE_EXPORT void migrateLegacy(QSettings& settings, bool paired);

} // namespace ParvoxKit::Pairing
