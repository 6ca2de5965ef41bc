/*
 * Sets the application's names and settles whether this process goes on as the session's instance.
 * claimInstance turns each outcome of the claim into an exit code, or into nullopt when the caller
 * should carry on.
 */
#include "desktop/InstanceStart.h"

#include "desktop/AppIdentity.h"
#include "desktop/CommandLine.h"
#include "desktop/DBusService.h"
#include "desktop/SingleInstance.h"

#include "ProgramLine.h"

#include <QDBusConnection>
#include <QLibraryInfo>
#include <QTranslator>
#include <cstdio>

namespace ParvoxLead {

void nameApplication(QCoreApplication& app)
{
    app.setOrganizationName(QStringLiteral("parvox-lead"));
    app.setApplicationName(QStringLiteral("ParvoxLead"));
    app.setApplicationVersion(QStringLiteral(PARVOX_VERSION));
    // Qt's own messages (network errors among them) in French.
    auto* translator = new QTranslator(&app);
    // Without the French catalogue Qt's messages stay untranslated; the translator belongs to app
    // either way.
    if (translator->load(QStringLiteral("qtbase_fr"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(translator);
}

std::optional<int> claimInstance(SingleInstance& instance, DBusService& service)
{
    using DesktopCommon::printLine;
    // With no session bus there is nothing to publish on, and claim() falls back to its lock.
    if (QDBusConnection bus = QDBusConnection::sessionBus(); bus.isConnected())
        service.publish(bus);
    switch (instance.claim()) {
    case SingleInstance::Outcome::primary:
        return std::nullopt;
    case SingleInstance::Outcome::handedOver:
        // The running instance was asked to show its window, so this launch counts as a success.
        return 0;
    case SingleInstance::Outcome::alreadyRunning:
        printLine(stderr, QStringLiteral("parvox-lead : une instance tourne déjà dans cette session ; "
                                         "elle se pilote par D-Bus (%1).").arg(AppIdentity::id));
        return CommandLine::exitAlreadyRunning;
    case SingleInstance::Outcome::failed:
        printLine(stderr, QStringLiteral("parvox-lead : une instance tourne déjà mais ne répond pas : ") + instance.failure());
        return 1;
    }
    // Reached only by a value outside the enum.
    return 1;
}

} // namespace ParvoxLead
