/*
 * Makes one blocking Activate call to the owner of a service and reduces the reply to nothing on
 * success or the error's text. The launcher's startup id, when the given environment has one,
 * travels in the call's platform data.
 */
#include "SessionActivation.h"

#include <QDBusMessage>
#include <QVariantMap>

namespace DesktopCommon::SessionActivation {

namespace {
constexpr int callTimeoutMs = 5000;
}

std::optional<QString> activate(QDBusConnection bus, const QString& service, const QString& objectPath,
                                const QProcessEnvironment& environment)
{
    QDBusMessage call = QDBusMessage::createMethodCall(service, objectPath, QStringLiteral("org.freedesktop.Application"),
                                                       QStringLiteral("Activate"));
    QVariantMap platformData;
    if (const QString startup = environment.value(QStringLiteral("DESKTOP_STARTUP_ID")); !startup.isEmpty())
        platformData.insert(QStringLiteral("desktop-startup-id"), startup);
    // Activate takes one map, so it is sent even when empty.
    call << platformData;
    // A timeout or a missing owner also comes back as an error message, so the single test below
    // covers them. The time limit keeps a hung owner from blocking this launch for good.
    const QDBusMessage answer = bus.call(call, QDBus::Block, callTimeoutMs);
    if (answer.type() == QDBusMessage::ErrorMessage)
        return answer.errorMessage();
    return std::nullopt;
}

} // namespace DesktopCommon::SessionActivation
