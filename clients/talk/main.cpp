// parvox-talk: push-to-talk with the agents of a paired Mac, for Linux phones and desktops.

#include "Appearance.h"
#include "Conversation.h"
#include "EventStream.h"
#include "PairingFlow.h"
#include "PushNotifier.h"
#include "QtAudioInput.h"
#include "Recorder.h"
#include "SettleService.h"
#include "TalkCommandLine.h"
#include "TalkInstance.h"
#include "TalkWindow.h"

#include "DisplayCheck.h"

#include "ParvoxKit/Core/ClientIdentity.h"
#include "ParvoxKit/Core/Diag.h"
#include "ParvoxKit/Core/HttpExchange.h"
#include "ParvoxKit/Speech/Speaker.h"

#include <QSettings>
#include <QApplication>
#include <QScreen>
#include <cstdio>

using DesktopCommon::printLine;

// The order of the exits matters. Help, version and usage errors are answered before a display is
// needed, a push ends before the bus name is claimed, and the claim is settled before any audio,
// network or window object is built.
int main(int argc, char** argv)
{
    const TalkCommandLine line = TalkCommandLine::parse(DesktopCommon::arguments(argc, argv));
    if (const auto exitCode = DesktopCommon::answer(line, TalkCommandLine::texts()))
        return *exitCode;
    // QApplication keeps references to argc and argv for its whole life, so it is given main's
    // own, which outlast it.
    const auto app = DesktopCommon::DisplayCheck::openApplication(
        argc, argv, DesktopCommon::DisplayCheck::missingMessage(QStringLiteral("parvox-talk")));
    if (!app)
        return TalkCommandLine::exitNoDisplay;
    // A default-constructed QSettings finds its file from the organization and application names,
    // so both are set before the first one is made for the diagnostics below.
    QCoreApplication::setOrganizationName(QStringLiteral("parvox-lead"));
    QCoreApplication::setApplicationName(QStringLiteral("parvox-talk"));
    QCoreApplication::setApplicationVersion(QStringLiteral(PARVOX_VERSION));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Parvox Talk"));
    QGuiApplication::setDesktopFileName(QStringLiteral("org.parvox.ParvoxTalk"));
    // A device of its own, apart from parvox on the same machine.
    ParvoxKit::ClientIdentity::name(ParvoxKit::ClientIdentity::parvoxTalk);
    // Its diagnostics kept beside its pairing, in its own settings.
    ParvoxKit::Diag::setStore(ParvoxKit::SettingsFile::of(QSettings()));

    // A relayed notification is shown on its own: no window, no pairing, no live events.
    if (line.push) {
        PushNotifier notifier;
        // An empty text means success and exit code 0; any other is printed first and gives 1.
        QObject::connect(&notifier, &PushNotifier::done, app.get(), [](const QString& error) {
            if (!error.isEmpty())
                printLine(stderr, error);
            QCoreApplication::exit(error.isEmpty() ? 0 : 1);
        });
        notifier.show(*line.push);
        return app->exec();
    }

    // One window per session: a second launch raises the first one's.
    TalkInstance instance;
    switch (instance.claim()) {
    case TalkInstance::Outcome::primary:
        break;
    // Handing over counts as success, so whoever launched this process sees exit code 0.
    case TalkInstance::Outcome::handedOver:
        return 0;
    case TalkInstance::Outcome::failed:
        printLine(stderr, QStringLiteral("parvox-talk : une fenêtre est déjà ouverte mais ne répond pas : ") + instance.failure());
        return 1;
    }

    // Dark is tested first and wins if both flags are set; with neither, the system's scheme
    // applies.
    Appearance::apply(*app, line.dark    ? Appearance::Scheme::dark
                           : line.light ? Appearance::Scheme::light
                                        : Appearance::Scheme::system);

    // Locals are destroyed in reverse order, so the settle service and the window go before the
    // pairing flow and the conversation they were given, and all of them go before the
    // application. Keep that order when adding objects.
    QSettings settings; // parvox-talk's own: the speech rate among them
    ParvoxKit::Speaker speaker(true, settings);
    Recorder recorder(std::make_unique<QtAudioInput>());
    EventStream events(ParvoxKit::threadNetwork()); // the app's one manager
    Conversation conversation(speaker, recorder, events);
    PairingFlow pairing;

    TalkWindow window(pairing, conversation);
    QSize wanted(420, 760);
    if (line.size) {
        wanted = *line.size;
    } else if (QScreen* screen = QGuiApplication::primaryScreen()) {
        // Width and height are limited separately: on a screen with 360 by 800 available, 420 by
        // 760 becomes 360 by 760. A size from the command line is used as given.
        wanted = wanted.boundedTo(screen->availableSize());
    }
    window.resize(wanted);
    window.show();
    // A minimized window is restored first, since raising alone does not bring it back. The window
    // is the connection's context, so the connection ends with it.
    QObject::connect(&instance, &TalkInstance::activationRequested, &window, [&window] {
        if (window.isMinimized())
            window.showNormal();
        window.show();
        window.raise();
        window.activateWindow();
    });
    SettleService settleService(window, conversation);
    // Published only on request; a failure is reported but does not stop the app.
    if (line.settleService && !settleService.publish())
        printLine(stderr, QStringLiteral("org.parvox.ParvoxTalk n’a pas pu être publié sur le bus de session."));

    // The state also turns active when the app first gains focus, so comeBack() can run without an
    // earlier absence.
    QObject::connect(app.get(), &QGuiApplication::applicationStateChanged, &conversation, [&](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive)
            conversation.comeBack();
    });
    // Runs after the window has connected to paired and needsPairing, so a signal emitted during
    // the restore finds its page.
    pairing.restore();
    return app->exec();
}
