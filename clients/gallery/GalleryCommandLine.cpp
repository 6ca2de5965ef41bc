#include "GalleryCommandLine.h"

#include "ProgramLine.h"

#include <QCommandLineParser>

namespace {
const QCommandLineOption helpOption({QStringLiteral("h"), QStringLiteral("help")}, QString());
const QCommandLineOption versionOption({QStringLiteral("v"), QStringLiteral("version")}, QString());
const QCommandLineOption screenshotOption(QStringLiteral("screenshot"), QString(), QStringLiteral("fichier"));
const QCommandLineOption singleOption(QStringLiteral("single"), QString());
} // namespace

GalleryCommandLine GalleryCommandLine::parse(const QStringList& arguments)
{
    QCommandLineParser parser;
    parser.addOptions({helpOption, versionOption, screenshotOption, singleOption});

    GalleryCommandLine result;
    const auto fail = [&result](const QString& error) {
        result.action = Action::usageError;
        result.error = error;
        return result;
    };
    if (const auto refusal = FrenchOptions::parse(parser, arguments, QStringLiteral("parvox-gallery"),
                                                  {{screenshotOption, QStringLiteral("--screenshot attend un fichier")}}))
        return fail(*refusal);
    if (parser.isSet(helpOption)) {
        result.action = Action::help;
        return result;
    }
    if (parser.isSet(versionOption)) {
        result.action = Action::version;
        return result;
    }
    if (parser.isSet(screenshotOption))
        result.screenshot = parser.value(screenshotOption);
    result.single = parser.isSet(singleOption);
    return result;
}

QString GalleryCommandLine::usageLine()
{
    return QStringLiteral("Usage : parvox-gallery [--single] [--screenshot <fichier>] [--help] [--version]");
}

QString GalleryCommandLine::versionText()
{
    return QStringLiteral("parvox-gallery " PARVOX_VERSION);
}

QString GalleryCommandLine::helpText()
{
    return usageLine() + QStringLiteral(R"(

Galerie des contrôles de ParvoxKit : le bouton de parole dans chacune de ses phases, le choix du
mode, les lignes de message, la pastille d’état et le panneau, sur une fenêtre.

Options :
  -h, --help                Affiche cette aide.
  -v, --version             Affiche la version.
      --single              Un seul bouton animé (pour mesurer ce que coûte son dessin).
      --screenshot <fichier>
                            Enregistre la fenêtre en PNG puis quitte.

Codes de sortie : 0 réussite, 1 aucun écran (ou échec), 2 ligne de commande erronée.)");
}
