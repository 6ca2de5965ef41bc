#pragma once
// The kit's secret store: short strings kept in the Secret Service, one item per account name.
// Each client named by ClientIdentity has its own items: the same account name of two clients
// is two items.
//
// Every call is a blocking D-Bus round trip: views call them off the GUI thread. Reads report
// every failure (no Secret Service, a locked collection, invalid UTF-8) as an empty account;
// writes ignore failures. Nothing is ever written anywhere but the Secret Service.

#include "ParvoxKit/Core/parvoxkitcore_export.h"

#include <QLatin1String>
#include <QString>
#include <optional>

namespace ParvoxKit::Keychain {

inline constexpr QLatin1String tokenAccount{"device-token"};
inline constexpr QLatin1String pushKeyAccount{"push-key"};
inline constexpr QLatin1String pushRegistrationAccount{"push-registration"};

PARVOXKITCORE_EXPORT std::optional<QString> load(const QString& account);

// Replaces the account's value; when the store refuses, the account is left empty.
PARVOXKITCORE_EXPORT void save(const QString& value, const QString& account);

PARVOXKITCORE_EXPORT void remove(const QString& account);

// Whether the store keeps secrets at all right now (a Secret Service runs and its collection is
// unlocked): saves, reads back and removes a throw-away item. Ask before spending something
// that cannot be had twice, such as a pairing code.
PARVOXKITCORE_EXPORT bool isUsable();

} // namespace ParvoxKit::Keychain
