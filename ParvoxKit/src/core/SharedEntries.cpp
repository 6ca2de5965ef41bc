#include "SharedEntries.h"

#include "ParvoxKit/Core/ClientIdentity.h"
#include "ParvoxKit/Core/Keychain.h"

#include "SecretItems.h"

#include <QMutex>

namespace ParvoxKit::SharedEntries {

namespace {

QMutex& lock()
{
    static QMutex mutex;
    return mutex;
}

bool& adopted()
{
    static bool done = false;
    return done;
}

void adopt()
{
    if (!ClientIdentity::ownsSharedEntries())
        return;
    for (QLatin1String account : {Keychain::tokenAccount, Keychain::pushKeyAccount, Keychain::pushRegistrationAccount}) {
        const std::optional<QString> shared = SecretItems::load(account);
        if (!shared)
            continue;
        const QString own = ClientIdentity::storedAccount(account);
        // An entry of its own is newer than the shared one: the client paired again since.
        if (!SecretItems::load(own))
            SecretItems::save(*shared, own);
        // Removed only once the value stands under the new name: a refused save loses nothing.
        if (SecretItems::load(own))
            SecretItems::remove(account);
    }
}

} // namespace

void adoptOnce()
{
    QMutexLocker locked(&lock());
    if (adopted())
        return;
    adopted() = true;
    if (!ClientIdentity::current().isEmpty())
        adopt();
}

void forgetAdoption()
{
    QMutexLocker locked(&lock());
    adopted() = false;
}

} // namespace ParvoxKit::SharedEntries
