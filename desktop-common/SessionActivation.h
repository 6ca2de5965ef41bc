#pragma once
// A second launch of a window program hands over to the one that owns its name on the session
// bus: org.freedesktop.Application.Activate, with the launcher's startup id, as the desktop does.

#include <QDBusConnection>
#include <QProcessEnvironment>
#include <QString>
#include <optional>

namespace DesktopCommon::SessionActivation {

// Asks the owner of `service` to show its window; why it could not, or nothing when it answered.
std::optional<QString> activate(QDBusConnection bus, const QString& service, const QString& objectPath,
                                const QProcessEnvironment& environment);

} // namespace DesktopCommon::SessionActivation
