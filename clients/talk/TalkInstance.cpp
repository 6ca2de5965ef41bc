#include "TalkInstance.h"

#include "ActivationAdaptor.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>

namespace {
const QString serviceName = QStringLiteral("org.parvox.ParvoxTalk");
constexpr int callTimeoutMs = 5000;
} // namespace

TalkInstance::TalkInstance(QObject* parent) : QObject(parent)
{
    auto* adaptor = new ActivationAdaptor(this);
    connect(adaptor, &ActivationAdaptor::activated, this, &TalkInstance::activationRequested);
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

    QDBusMessage activate = QDBusMessage::createMethodCall(serviceName, objectPath, QStringLiteral("org.freedesktop.Application"),
                                                           QStringLiteral("Activate"));
    QVariantMap platformData;
    if (const QString startup = qEnvironmentVariable("DESKTOP_STARTUP_ID"); !startup.isEmpty())
        platformData.insert(QStringLiteral("desktop-startup-id"), startup);
    activate << platformData;
    const QDBusMessage answer = bus.call(activate, QDBus::Block, callTimeoutMs);
    if (answer.type() == QDBusMessage::ErrorMessage) {
        m_failure = answer.errorMessage();
        return Outcome::failed;
    }
    return Outcome::handedOver;
}
