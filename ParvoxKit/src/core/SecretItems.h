#pragma once
// The Secret Service items of the kit, by their exact account names: one schema named by the
// kit's service identifier, attributes "service" and "account". Blocking D-Bus calls.

#include <QString>
#include <optional>

namespace ParvoxKit::SecretItems {

std::optional<QString> load(const QString& account);
void save(const QString& value, const QString& account);
void remove(const QString& account);

} // namespace ParvoxKit::SecretItems
