#pragma once
// Reading the app's D-Bus object from a test, on the session's private bus.

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDBusVariant>

namespace ParvoxTest {

inline const QString kAppId = QStringLiteral("org.parvox.ParvoxLead");
inline const QString kAppPath = QStringLiteral("/org/parvox/ParvoxLead");

// A connection of the test's own, closed when it goes.
class BusClient {
public:
    BusClient(const QString& address, const QString& name)
        : m_name(name), m_bus(QDBusConnection::connectToBus(address, name))
    {
    }
    ~BusClient() { QDBusConnection::disconnectFromBus(m_name); }

    QDBusConnection& bus() { return m_bus; }

    QVariant property(const QString& name)
    {
        QDBusInterface properties(kAppId, kAppPath, QStringLiteral("org.freedesktop.DBus.Properties"), m_bus);
        const QDBusReply<QDBusVariant> reply = properties.call(QStringLiteral("Get"), kAppId, name);
        return reply.isValid() ? reply.value().variant() : QVariant();
    }

    // The process that owns the app's name, 0 when nobody does.
    uint ownerPid()
    {
        const QDBusReply<uint> reply = m_bus.interface()->servicePid(kAppId);
        return reply.isValid() ? reply.value() : 0;
    }

private:
    QString m_name;
    QDBusConnection m_bus;
};

} // namespace ParvoxTest
