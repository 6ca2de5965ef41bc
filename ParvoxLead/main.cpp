// parvox-lead: the tray app, or with --headless the same model without a window. One instance
// per session; the command line answers before anything starts, with or without a display.

#include "desktop/AppIdentity.h"
#include "desktop/CommandLine.h"
#include "desktop/DBusService.h"
#include "desktop/HeapTrim.h"
#include "desktop/SingleInstance.h"
#include "desktop/SystemdNotifier.h"
#include "headless/HeadlessFrontEnd.h"
#include "headless/UnixSignals.h"
#include "model/MacModel.h"
#include "ui/ParvoxMacApp.h"

#include "DisplayCheck.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QTranslator>
#include <cstdio>
#include <memory>
#include <optional>

namespace {

using DesktopCommon::printLine;
using ParvoxLead::CommandLine;
using ParvoxLead::SingleInstance;

void nameApplication(QCoreApplication& app)
{
    app.setOrganizationName(QStringLiteral("parvox-lead"));
    app.setApplicationName(QStringLiteral("ParvoxLead"));
    app.setApplicationVersion(QStringLiteral(PARVOX_VERSION));
    // Qt's own messages (network errors among them) in French.
    auto* translator = new QTranslator(&app);
    if (translator->load(QStringLiteral("qtbase_fr"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(translator);
}

// Publishes the object before the name is claimed, so a launch that finds the name finds the
// object too. Returns the exit code when this process is not the instance.
std::optional<int> claimInstance(SingleInstance& instance, ParvoxLead::DBusService& service)
{
    if (QDBusConnection bus = QDBusConnection::sessionBus(); bus.isConnected())
        service.publish(bus);
    switch (instance.claim()) {
    case SingleInstance::Outcome::primary:
        return std::nullopt;
    case SingleInstance::Outcome::handedOver:
        return 0;
    case SingleInstance::Outcome::alreadyRunning:
        printLine(stderr, QStringLiteral("parvox-lead : une instance tourne déjà dans cette session ; "
                                         "elle se pilote par D-Bus (%1).").arg(ParvoxLead::AppIdentity::id));
        return CommandLine::exitAlreadyRunning;
    case SingleInstance::Outcome::failed:
        printLine(stderr, QStringLiteral("parvox-lead : une instance tourne déjà mais ne répond pas : ") + instance.failure());
        return 1;
    }
    return 1;
}

int runHeadless(int argc, char** argv, bool json)
{
    QCoreApplication app(argc, argv);
    nameApplication(app);
    ParvoxLead::MacModel::Options options;
    options.autoStart = false; // started once this process is the instance
    ParvoxLead::MacModel model(options);
    ParvoxLead::DBusService service(model, {});
    SingleInstance instance(SingleInstance::Role::headless, QProcessEnvironment::systemEnvironment());
    if (const auto exitCode = claimInstance(instance, service))
        return *exitCode;

    ParvoxLead::SystemdNotifier notifier(model);
    ParvoxLead::HeadlessFrontEnd frontEnd(model, json ? ParvoxLead::HeadlessFrontEnd::Format::json
                                                      : ParvoxLead::HeadlessFrontEnd::Format::text);
    ParvoxLead::UnixSignals unixSignals([&model] { model.quit(); });
    ParvoxLead::HeapTrim heapTrim(model);
    QMetaObject::invokeMethod(&model, [&model] { model.start(); }, Qt::QueuedConnection);
    return app.exec();
}

int runWindowed(int argc, char** argv)
{
    const auto app = DesktopCommon::DisplayCheck::openApplication(
        argc, argv,
        DesktopCommon::DisplayCheck::missingMessage(QStringLiteral("parvox-lead"))
            + QStringLiteral(" Sans écran, lancez « parvox-lead --headless »."));
    if (!app)
        return CommandLine::exitNoDisplay;
    nameApplication(*app);
    QGuiApplication::setDesktopFileName(ParvoxLead::AppIdentity::id);
    app->setQuitOnLastWindowClosed(false);

    ParvoxLead::MacModel::Options options;
    options.autoStart = false;
    ParvoxLead::ParvoxMacApp lead(options);
    ParvoxLead::DBusService service(lead.model(), [&lead] { lead.showMainWindow(); });
    SingleInstance instance(SingleInstance::Role::window, QProcessEnvironment::systemEnvironment());
    QObject::connect(&instance, &SingleInstance::activationRequested, &lead, &ParvoxLead::ParvoxMacApp::showMainWindow);
    if (const auto exitCode = claimInstance(instance, service))
        return *exitCode;

    ParvoxLead::SystemdNotifier notifier(lead.model());
    ParvoxLead::UnixSignals unixSignals([&lead] { lead.model().quit(); });
    ParvoxLead::HeapTrim heapTrim(lead.model());
    lead.launch();
    QMetaObject::invokeMethod(&lead.model(), [&lead] { lead.model().start(); }, Qt::QueuedConnection);
    return app->exec();
}

} // namespace

int main(int argc, char** argv)
{
    const CommandLine line = CommandLine::parse(DesktopCommon::arguments(argc, argv));
    if (const auto exitCode = DesktopCommon::answer(line, CommandLine::texts()))
        return *exitCode;
    return line.headless ? runHeadless(argc, argv, line.json) : runWindowed(argc, argv);
}
