// The tray app's start, in a module of its own: only a start with a window loads it, and with
// it the window's libraries, so that --headless starts its server without them.

#include "window/WindowedMain.h"

#include "desktop/AppIdentity.h"
#include "desktop/CommandLine.h"
#include "desktop/DBusService.h"
#include "desktop/HeapTrim.h"
#include "desktop/InstanceStart.h"
#include "desktop/SingleInstance.h"
#include "desktop/SystemdNotifier.h"
#include "headless/UnixSignals.h"
#include "model/MacModel.h"
#include "ui/ParvoxMacApp.h"

#include "DisplayCheck.h"

#include <QApplication>
#include <QProcessEnvironment>

extern "C" Q_DECL_EXPORT int parvoxLeadRunWindowed(int argc, char** argv)
{
    using namespace ParvoxLead;
    const auto app = DesktopCommon::DisplayCheck::openApplication(
        argc, argv,
        DesktopCommon::DisplayCheck::missingMessage(QStringLiteral("parvox-lead"))
            + QStringLiteral(" Sans écran, lancez « parvox-lead --headless »."));
    if (!app)
        return CommandLine::exitNoDisplay;
    nameApplication(*app);
    QGuiApplication::setDesktopFileName(AppIdentity::id);
    app->setQuitOnLastWindowClosed(false);

    MacModel::Options options;
    options.autoStart = false;
    // Locals are destroyed in reverse order: the objects below that hold lead or its model go
    // first, so lead must stay declared above them.
    ParvoxMacApp lead(options);
    DBusService service(lead.model(), [&lead] { lead.showMainWindow(); });
    SingleInstance instance(SingleInstance::Role::window, QProcessEnvironment::systemEnvironment());
    // Connected before the claim, so that a request arriving from then on finds its slot.
    QObject::connect(&instance, &SingleInstance::activationRequested, &lead, &ParvoxMacApp::showMainWindow);
    // A value here is the process's exit code: it returns before launch() and start() are reached.
    if (const auto exitCode = claimInstance(instance, service))
        return *exitCode;

    SystemdNotifier notifier(lead.model());
    UnixSignals unixSignals([&lead] { lead.model().quit(); });
    HeapTrim heapTrim(lead.model());
    lead.launch();
    // Posted rather than called: it runs from the event loop, after launch() has returned.
    QMetaObject::invokeMethod(&lead.model(), [&lead] { lead.model().start(); }, Qt::QueuedConnection);
    return app->exec();
}
