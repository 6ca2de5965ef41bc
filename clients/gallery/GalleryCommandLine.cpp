/*
 * Reads the gallery's options and holds the French strings it answers with. parse hands a
 * QCommandLineParser to the base class's parse, then copies the two gallery options out of it;
 * texts gathers the program name, the usage line, the full help and the version.
 */
#include "GalleryCommandLine.h"

#include <QCommandLineParser>

namespace {
const QCommandLineOption screenshotOption(QStringLiteral("screenshot"), QString(), QStringLiteral("fichier"));
const QCommandLineOption singleOption(QStringLiteral("single"), QString());
const QString usage = QStringLiteral("Usage : parvox-gallery [--single] [--screenshot <fichier>] [--help] [--version]");
} // namespace

GalleryCommandLine GalleryCommandLine::parse(const QStringList& arguments)
{
    QCommandLineParser parser;
    parser.addOptions({screenshotOption, singleOption});
    GalleryCommandLine result;
    // The qualified name reaches the base's parse, which this class's own parse would otherwise
    // hide. When it returns false the options are not read, so screenshot stays empty and single
    // stays false.
    if (!result.ProgramLine::parse(parser, arguments, QStringLiteral("parvox-gallery"),
                                   {{screenshotOption, QStringLiteral("--screenshot attend un fichier")}}))
        return result;
    // Assigned only when the option is present, so its absence stays nullopt rather than an empty
    // path.
    if (parser.isSet(screenshotOption))
        result.screenshot = parser.value(screenshotOption);
    result.single = parser.isSet(singleOption);
    return result;
}

GalleryCommandLine::Texts GalleryCommandLine::texts()
{
    return {QStringLiteral("parvox-gallery"), usage, usage + QStringLiteral(R"(

Galerie des contrôles de ParvoxKit : le bouton de parole dans chacune de ses phases, le choix du
mode, les lignes de message, la pastille d’état et le panneau, sur une fenêtre.

Options :
  -h, --help                Affiche cette aide.
  -v, --version             Affiche la version.
      --single              Un seul bouton animé (pour mesurer ce que coûte son dessin).
      --screenshot <fichier>
                            Enregistre la fenêtre en PNG puis quitte.

Codes de sortie : 0 réussite, 1 aucun écran (ou échec), 2 ligne de commande erronée.)"),
            QStringLiteral("parvox-gallery " PARVOX_VERSION)};
}
