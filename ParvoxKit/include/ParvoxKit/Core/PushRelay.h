#pragma once
// The phone's client of the push relay: its settings, its registration and the opener of sealed
// payloads. The relay URL is kept in the settings store the host gives, beside its pairing
// settings (Pairing.h); the key and the registration in the Keychain.

#include "ParvoxKit/Core/parvoxkitcore_export.h"
#include "ParvoxKit/Core/DecodingError.h"
#include "ParvoxKit/Core/SettingsFile.h"
#include "ParvoxKit/Core/TransportError.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QLatin1String>
#include <QString>
#include <QUrl>

#include <optional>

namespace ParvoxKit::PushRelay {

// What the relay hands out at creation; kept in the Keychain as its JSON text.
struct PARVOXKITCORE_EXPORT Registration {
    QString id;
    QString secret;

    // Throws ParvoxKit::DecodingError when "id" or "secret" is missing or not a string.
    static Registration fromJson(const QJsonObject& object);
    QJsonObject toJson() const;

    bool operator==(const Registration&) const = default;
};

// The settings key of the relay base URL.
inline constexpr QLatin1String urlKey{"pushUrl"};

// The stored relay base URL; nothing when none is stored or it does not parse.
PARVOXKITCORE_EXPORT std::optional<QUrl> url(const QSettings& settings);

// The stored registration; nothing when none is stored or it does not decode.
PARVOXKITCORE_EXPORT std::optional<Registration> registration();

// Stores the relay URL and the push key, and forgets the registration made for the old ones.
PARVOXKITCORE_EXPORT void configure(QSettings& settings, const QString& url, const QString& key);

// Creates the registration at the relay, or updates its tokens. Returns the registration only
// when one was created now; without a relay URL in settings it sends nothing and returns
// nothing. The store is named by its file, which the task opens where it runs. Throws
// ParvoxError when the relay refuses a creation, TransportError when the relay cannot be
// reached (also past its 60 s deadline or with an answer over 16 MiB),
// DecodingError on a malformed creation answer. May be called from any thread that runs an
// event loop. It reads and writes the Keychain, which blocks briefly.
PARVOXKITCORE_EXPORT QCoro::Task<std::optional<Registration>> sync(SettingsFile settings, QString platform,
                                                                   std::optional<QString> ptt,
                                                                   std::optional<QString> alert);

// Opens a sealed payload (base64url of nonce, ciphertext and tag; AES-GCM with the base64 key).
// Nothing when there is no key or anything fails; the plaintext must be a JSON object.
PARVOXKITCORE_EXPORT std::optional<QJsonObject> open(const QString& payload, std::optional<QString> key);

} // namespace ParvoxKit::PushRelay
