#include "TalkCommandLine.h"

#include "ProgramLine.h"

#include <QCommandLineParser>

namespace {
const QCommandLineOption helpOption({QStringLiteral("h"), QStringLiteral("help")}, QString());
const QCommandLineOption versionOption({QStringLiteral("v"), QStringLiteral("version")}, QString());
const QCommandLineOption lightOption(QStringLiteral("light"), QString());
const QCommandLineOption darkOption(QStringLiteral("dark"), QString());
const QCommandLineOption sizeOption(QStringLiteral("size"), QString(), QStringLiteral("LxH"));
const QCommandLineOption pushOption(QStringLiteral("push"), QString(), QStringLiteral("contenu"));
const QCommandLineOption settleOption(QStringLiteral("settle-service"), QString());

std::optional<QSize> parseSize(const QString& text)
{
    const QStringList parts = text.split(u'x');
    bool wide = false;
    bool high = false;
    const int width = parts.size() == 2 ? parts[0].toInt(&wide) : 0;
    const int height = parts.size() == 2 ? parts[1].toInt(&high) : 0;
    if (!wide || !high || width <= 0 || height <= 0)
        return std::nullopt;
    return QSize(width, height);
}
} // namespace

TalkCommandLine TalkCommandLine::parse(const QStringList& arguments)
{
    QCommandLineParser parser;
    parser.addOptions({helpOption, versionOption, lightOption, darkOption, sizeOption, pushOption, settleOption});

    TalkCommandLine result;
    const auto fail = [&result](const QString& error) {
        result.action = Action::usageError;
        result.error = error;
        return result;
    };
    if (const auto refusal = FrenchOptions::parse(parser, arguments, QStringLiteral("parvox-talk"),
                                                  {{sizeOption, QStringLiteral("--size attend une valeur")},
                                                   {pushOption, QStringLiteral("--push attend une valeur")}}))
        return fail(*refusal);
    if (parser.isSet(helpOption)) {
        result.action = Action::help;
        return result;
    }
    if (parser.isSet(versionOption)) {
        result.action = Action::version;
        return result;
    }
    result.light = parser.isSet(lightOption);
    result.dark = parser.isSet(darkOption);
    if (result.light && result.dark)
        return fail(QStringLiteral("--light et --dark s’excluent"));
    if (parser.isSet(sizeOption)) {
        result.size = parseSize(parser.value(sizeOption));
        if (!result.size)
            return fail(QStringLiteral("--size attend une largeur et une hauteur, par exemple 360x720"));
    }
    if (parser.isSet(pushOption))
        result.push = parser.value(pushOption);
    result.settleService = parser.isSet(settleOption);
    return result;
}

QString TalkCommandLine::usageLine()
{
    return QStringLiteral("Usage : parvox-talk [--light|--dark] [--size LxH] [--settle-service] [--push <contenu>] "
                          "[--help] [--version]");
}

QString TalkCommandLine::versionText()
{
    return QStringLiteral("parvox-talk " PARVOX_VERSION);
}

QString TalkCommandLine::helpText()
{
    return usageLine() + QStringLiteral(R"(

Parlez à vos agents : maintenez le bouton, relâchez pour envoyer. À la première ouverture,
appairez l’app avec le lien ou le code que montre ParvoxLead. Une seule fenêtre par session :
un second lancement ramène la première au premier plan.

Options :
  -h, --help             Affiche cette aide.
  -v, --version          Affiche la version.
      --light            Thème clair.
      --dark             Thème sombre.
      --size LxH         Taille de la fenêtre, par exemple 360x720.
      --push <contenu>   Affiche une notification reçue du relais (contenu scellé), sans
                         ouvrir la fenêtre.
      --settle-service   Publie org.parvox.ParvoxTalk.WaitUntilSettled sur le bus de session :
                         répond quand la fenêtre ne bouge plus, pour la capturer.

Codes de sortie : 0 réussite, 1 aucun écran (ou échec), 2 ligne de commande erronée.)");
}
