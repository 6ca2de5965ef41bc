/*
 * Holds one client id for the whole process, behind a mutex. That id prefixes stored account names
 * and, together with the settings and token file found on disk, decides whether this client owns
 * the shared entries.
 */
#include "ParvoxKit/Core/ClientIdentity.h"

#include "ParvoxKit/Core/Pairing.h"

#include "SharedEntries.h"

#include <QFileInfo>
#include <QMutex>
#include <QSettings>
#include <QStandardPaths>

namespace ParvoxKit::ClientIdentity {

namespace {

QMutex& lock()
{
    static QMutex mutex;
    return mutex;
}

QString& named()
{
    static QString id;
    return id;
}

// Where each client keeps its settings (its QSettings names) and parvox its token file.
bool holdsServer(const char* organisation, const char* application)
{
    return QSettings(QString::fromLatin1(organisation), QString::fromLatin1(application))
        .contains(Pairing::serverKey);
}

bool parvoxTokenInFile()
{
    return QFileInfo::exists(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
                             + QStringLiteral("/parvox/device-token"));
}

} // namespace

void name(const QString& clientId)
{
    {
        QMutexLocker locked(&lock());
        named() = clientId;
    }
    // Called once the mutex is released: it is not recursive, so a call back into current() under
    // it would deadlock.
    SharedEntries::forgetAdoption();
}

QString current()
{
    QMutexLocker locked(&lock());
    return named();
}

QString storedAccount(const QString& account)
{
    const QString client = current();
    return client.isEmpty() ? account : client + u'/' + account;
}

bool ownsSharedEntries()
{
    const QString client = current();
    if (client != parvox && client != parvoxTalk)
        return false;
    const bool talkPaired = holdsServer("parvox-lead", "parvox-talk");
    const bool cliPairedInStore = holdsServer("parvox", "parvox-cli") && !parvoxTokenInFile();
    const bool talkWrote = talkPaired && !cliPairedInStore;
    // For the same stored state exactly one of the two clients gets true. With both paired and no
    // token file, talkWrote is false and parvox owns the entries; with the token file present,
    // parvoxTalk does.
    return (client == parvoxTalk) == talkWrote;
}

} // namespace ParvoxKit::ClientIdentity
