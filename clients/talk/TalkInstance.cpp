/*
 * Settles which process owns the session's window. claim() exports this object, tries for the bus
 * name and, when another process holds it, withdraws the object and calls Activate on the owner
 * instead. In the process that keeps the name, later calls come in through the adaptor and leave
 * as activationRequested, so the window side needs only that signal.
 */
#include "TalkInstance.h"

#include "ApplicationAdaptor.h"
#include "SessionActivation.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>

namespace {
const QString serviceName = QStringLiteral("org.parvox.ParvoxTalk");
} // namespace

TalkInstance::TalkInstance(QObject* parent) : QObject(parent)
{
    // Made a child of this object, which owns it and which ExportAdaptors searches for adaptors to
    // publish.
    new DesktopCommon::ApplicationAdaptor(this, [this] { emit activationRequested(); });
}

TalkInstance::Outcome TalkInstance::claim()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface())
        return Outcome::primary;
    // The object first, so that a launch that finds the name finds the object too.
    bus.registerObject(objectPath, this, QDBusConnection::ExportAdaptors);
    const auto reply = bus.interface()->registerService(serviceName, QDBusConnectionInterface::DontQueueService,
                                                        QDBusConnectionInterface::DontAllowReplacement);
    if (reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered)
        return Outcome::primary;
    bus.unregisterObject(objectPath);

    if (const auto failure = DesktopCommon::SessionActivation::activate(bus, serviceName, objectPath,
                                                                        QProcessEnvironment::systemEnvironment())) {
        // Set on this path alone, so failure() is empty after the other outcomes of a first claim.
        m_failure = *failure;
        return Outcome::failed;
    }
    return Outcome::handedOver;
}
