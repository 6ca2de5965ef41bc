/*
 * Stores secrets by account name. Each access first runs SharedEntries::adoptOnce(), then maps the
 * name through ClientIdentity::storedAccount(), so all three operations address the same entry.
 */
#include "ParvoxKit/Core/Keychain.h"
#include "ParvoxKit/Core/ClientIdentity.h"

#include "SecretItems.h"
#include "SharedEntries.h"

namespace ParvoxKit::Keychain {

std::optional<QString> load(const QString& account)
{
    SharedEntries::adoptOnce();
    return SecretItems::load(ClientIdentity::storedAccount(account));
}

void save(const QString& value, const QString& account)
{
    SharedEntries::adoptOnce();
    SecretItems::save(value, ClientIdentity::storedAccount(account));
}

void remove(const QString& account)
{
    SharedEntries::adoptOnce();
    SecretItems::remove(ClientIdentity::storedAccount(account));
}

// save() returns nothing, so the store is tested by a round trip: write a probe, read it back,
// remove it.
bool isUsable()
{
    const QString account = QStringLiteral("store-check");
    const QString probe = QStringLiteral("probe");
    save(probe, account);
    const bool kept = load(account) == probe;
    remove(account);
    return kept;
}

} // namespace ParvoxKit::Keychain
