/*
 * Turns the arguments into a TalkCommandLine and holds the French texts that go with them.
 * ProgramLine::parse does the common part first; only if it succeeds are this program's own
 * options read and checked. The first check that fails calls refuse() and returns at once, leaving
 * the later fields at their defaults.
 */
#include "TalkCommandLine.h"

#include <QCommandLineParser>

namespace {
// The descriptions are empty because the help is written by hand in texts(). A third argument, the
// value's name, is what makes an option take a value.
const QCommandLineOption lightOption(QStringLiteral("light"), QString());
const QCommandLineOption darkOption(QStringLiteral("dark"), QString());
const QCommandLineOption sizeOption(QStringLiteral("size"), QString(), QStringLiteral("LxH"));
const QCommandLineOption pushOption(QStringLiteral("push"), QString(), QStringLiteral("contenu"));
const QCommandLineOption settleOption(QStringLiteral("settle-service"), QString());
const QString usage = QStringLiteral("Usage : parvox-talk [--light|--dark] [--size LxH] [--settle-service] [--push <contenu>] "
                                     "[--help] [--version]");

// Accepts exactly two positive whole numbers around a lowercase x: "360x720" gives 360 by 720.
// "360" and "360x720x2" do not split into two parts, so both flags stay false and the result is
// none; "0x720" converts but fails the range test.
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
    parser.addOptions({lightOption, darkOption, sizeOption, pushOption, settleOption});
    TalkCommandLine result;
    // Named through the base because this class's own parse() hides it. The last argument pairs
    // each option that takes a value with the message for when it is missing.
    if (!result.ProgramLine::parse(parser, arguments, QStringLiteral("parvox-talk"),
                                   {{sizeOption, QStringLiteral("--size attend une valeur")},
                                    {pushOption, QStringLiteral("--push attend une valeur")}}))
        return result;
    result.light = parser.isSet(lightOption);
    result.dark = parser.isSet(darkOption);
    if (result.light && result.dark) {
        result.refuse(QStringLiteral("--light et --dark s’excluent"));
        return result;
    }
    if (parser.isSet(sizeOption)) {
        result.size = parseSize(parser.value(sizeOption));
        if (!result.size) {
            result.refuse(QStringLiteral("--size attend une largeur et une hauteur, par exemple 360x720"));
            return result;
        }
    }
    if (parser.isSet(pushOption))
        result.push = parser.value(pushOption);
    result.settleService = parser.isSet(settleOption);
    return result;
}

TalkCommandLine::Texts TalkCommandLine::texts()
{
    // The usage line is used twice, alone and as the opening of the full help. A new option
    // therefore has to be added by hand both to that line and to the list below.
    return {QStringLiteral("parvox-talk"), usage, usage + QStringLiteral(R"(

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

Codes de sortie : 0 réussite, 1 aucun écran (ou échec), 2 ligne de commande erronée.)"),
            QStringLiteral("parvox-talk " PARVOX_VERSION)};
}
