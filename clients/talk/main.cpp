// parvox-talk: push-to-talk with the agents of a paired Mac, for Linux phones and desktops.

#include "Appearance.h"
#include "Conversation.h"
#include "EventStream.h"
#include "PairingFlow.h"
#include "PushNotifier.h"
#include "QtAudioInput.h"
#include "Recorder.h"
#include "SettleService.h"
#include "TalkWindow.h"

#include "ParvoxKit/Core/ClientIdentity.h"
#include "ParvoxKit/Core/HttpExchange.h"
#include "ParvoxKit/Widgets/Speaker.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QScreen>
#include <cstdio>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("parvox-lead"));
    QCoreApplication::setApplicationName(QStringLiteral("parvox-talk"));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Parvox Talk"));
    QGuiApplication::setDesktopFileName(QStringLiteral("org.parvox.ParvoxTalk"));
    // A device of its own, apart from parvox on the same machine.
    ParvoxKit::ClientIdentity::name(ParvoxKit::ClientIdentity::parvoxTalk);

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Parlez à vos agents : maintenez le bouton, relâchez pour envoyer."));
    parser.addHelpOption();
    const QCommandLineOption light(QStringLiteral("light"), QStringLiteral("Thème clair."));
    const QCommandLineOption dark(QStringLiteral("dark"), QStringLiteral("Thème sombre."));
    const QCommandLineOption size(QStringLiteral("size"), QStringLiteral("Taille de la fenêtre, par exemple 360x720."),
                                  QStringLiteral("LxH"));
    const QCommandLineOption push(
        QStringLiteral("push"),
        QStringLiteral("Affiche une notification reçue du relais (contenu scellé), sans ouvrir la fenêtre."),
        QStringLiteral("contenu"));
    const QCommandLineOption settle(
        QStringLiteral("settle-service"),
        QStringLiteral("Publie org.parvox.ParvoxTalk sur le bus de session : WaitUntilSettled répond quand la fenêtre "
                       "ne bouge plus, pour la capturer."));
    parser.addOptions({light, dark, size, push, settle});
    parser.process(app);

    // A relayed notification is shown on its own: no window, no pairing, no live events.
    if (parser.isSet(push)) {
        PushNotifier notifier;
        QObject::connect(&notifier, &PushNotifier::done, &app, [](const QString& error) {
            if (!error.isEmpty())
                std::fprintf(stderr, "%s\n", error.toUtf8().constData());
            QCoreApplication::exit(error.isEmpty() ? 0 : 1);
        });
        notifier.show(parser.value(push));
        return app.exec();
    }

    Appearance::apply(app, parser.isSet(dark)    ? Appearance::Scheme::dark
                           : parser.isSet(light) ? Appearance::Scheme::light
                                                 : Appearance::Scheme::system);

    ParvoxKit::Speaker speaker(true);
    Recorder recorder(std::make_unique<QtAudioInput>());
    EventStream events(ParvoxKit::threadNetwork()); // the app's one manager
    Conversation conversation(speaker, recorder, events);
    PairingFlow pairing;

    TalkWindow window(pairing, conversation);
    QSize wanted(420, 760);
    if (parser.isSet(size)) {
        const QStringList parts = parser.value(size).split(QLatin1Char('x'));
        if (parts.size() == 2 && parts[0].toInt() > 0 && parts[1].toInt() > 0)
            wanted = QSize(parts[0].toInt(), parts[1].toInt());
    } else if (QScreen* screen = QGuiApplication::primaryScreen()) {
        wanted = wanted.boundedTo(screen->availableSize());
    }
    window.resize(wanted);
    window.show();
    SettleService settleService(window, conversation);
    if (parser.isSet(settle) && !settleService.publish())
        std::fprintf(stderr, "%s\n", "org.parvox.ParvoxTalk n’a pas pu être publié sur le bus de session.");

    QObject::connect(&app, &QGuiApplication::applicationStateChanged, &conversation, [&](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive)
            conversation.comeBack();
    });
    pairing.restore();
    return app.exec();
}
