/*
 * Decides which process is the session's instance, by owning a bus name or, without a bus, by
 * holding a file lock. claim() picks the way and the role decides what a loser does: a window
 * launch passes its request on and a headless one just reports. The winner keeps its hold for as
 * long as it lives, through the bus connection or the open descriptor in m_lockFd. Under the lock,
 * activation requests come in through a local socket and leave as activationRequested.
 */
#include "SingleInstance.h"

#include "AppIdentity.h"
#include "model/XdgPaths.h"

#include "SessionActivation.h"

#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace ParvoxLead {

namespace {
// Bounds each wait on the local socket, so an instance that hangs delays a launch by seconds and
// not for good.
constexpr int callTimeoutMs = 5000;
const QLatin1String activateRequest{"activate\n"};
} // namespace

SingleInstance::SingleInstance(Role role, QProcessEnvironment environment, QObject* parent)
    : QObject(parent)
    , m_role(role)
    , m_environment(std::move(environment))
{
}

SingleInstance::~SingleInstance()
{
    if (m_lockFd >= 0)
        ::close(m_lockFd); // the lock goes with it
}

SingleInstance::Outcome SingleInstance::claim()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected() && bus.interface())
        return claimOnBus(bus);
    return claimWithLock();
}

SingleInstance::Outcome SingleInstance::claimOnBus(QDBusConnection bus)
{
    QDBusConnectionInterface* names = bus.interface();
    const QString name = AppIdentity::id;
    if (m_role == Role::window) {
        // Takes the name from a headless owner, which allows replacement, but not from another
        // window app, which does not. DontAllowReplacement then protects this window in the same
        // way.
        const auto reply = names->registerService(name, QDBusConnectionInterface::ReplaceExistingService,
                                                  QDBusConnectionInterface::DontAllowReplacement);
        if (reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered) {
            m_bus = bus;
            return Outcome::primary;
        }
        // Another window app holds the name: it shows its window, this launch ends.
        if (const auto failure = DesktopCommon::SessionActivation::activate(bus, name, AppIdentity::objectPath, m_environment)) {
            m_failure = *failure;
            return Outcome::failed;
        }
        return Outcome::handedOver;
    }

    // Looked up first because the request below would otherwise queue this process behind the
    // running instance.
    if (names->isServiceRegistered(name).value())
        return Outcome::alreadyRunning;
    // Queued behind a window app that takes the name over, and given it back when that one ends.
    const auto reply = names->registerService(name, QDBusConnectionInterface::QueueService,
                                              QDBusConnectionInterface::AllowReplacement);
    if (reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered) {
        m_bus = bus;
        return Outcome::primary;
    }
    // The request may have been queued; withdrawing it keeps the name from coming later to a
    // process that is about to end.
    names->unregisterService(name); // lost a race with another launch
    return Outcome::alreadyRunning;
}

SingleInstance::Outcome SingleInstance::claimWithLock()
{
    const QString directory = XdgPaths::runtimeDirectory(m_environment);
    QDir().mkpath(directory);
    // Only the user may enter the directory that holds the lock and the socket.
    QFile::setPermissions(directory, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QString lockPath = directory + QStringLiteral("/instance.lock");
    const QString socketPath = directory + QStringLiteral("/instance.socket");

    // O_CLOEXEC keeps child processes from inheriting the descriptor, which would hold the lock
    // after this process ends. O_NOFOLLOW refuses a symbolic link in place of the lock file.
    m_lockFd = ::open(QFile::encodeName(lockPath).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (m_lockFd < 0) {
        m_failure = QStringLiteral("verrou %1 impossible à ouvrir").arg(lockPath);
        return Outcome::failed;
    }
    // LOCK_NB makes the call return at once instead of waiting for the other instance to end.
    if (::flock(m_lockFd, LOCK_EX | LOCK_NB) == 0) {
        listenForActivation(socketPath);
        return Outcome::primary;
    }
    ::close(m_lockFd);
    // Reset so that the destructor does not close the number again, by then perhaps another
    // file's.
    m_lockFd = -1;
    if (m_role == Role::headless)
        return Outcome::alreadyRunning;

    QLocalSocket socket;
    socket.connectToServer(socketPath);
    if (!socket.waitForConnected(callTimeoutMs)) {
        m_failure = socket.errorString();
        return Outcome::failed;
    }
    socket.write(QByteArray(activateRequest.data(), activateRequest.size()));
    // No event loop is needed here: the wait pushes the request out before the socket is closed.
    socket.waitForBytesWritten(callTimeoutMs);
    socket.disconnectFromServer();
    return Outcome::handedOver;
}

void SingleInstance::listenForActivation(const QString& socketPath)
{
    // Holding the lock, a socket left by an instance that died is stale.
    QLocalServer::removeServer(socketPath);
    m_server = new QLocalServer(this);
    // Limits the socket to the same user.
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(socketPath))
        return;
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        // One signal can stand for several waiting connections, so the queue is drained. Each peer
        // deletes itself once it disconnects.
        while (QLocalSocket* peer = m_server->nextPendingConnection()) {
            connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
            connect(peer, &QLocalSocket::readyRead, this, [this, peer] {
                if (peer->readAll().startsWith(QByteArray(activateRequest.data(), activateRequest.size())))
                    emit activationRequested();
            });
        }
    });
}

} // namespace ParvoxLead
