/*
 * Turns the program's arguments into the two headless flags and holds its French usage and help.
 * The options are added to the parser before the shared ProgramLine step reads the arguments, and
 * the rule that ties the two flags together is checked last.
 */
#include "CommandLine.h"

#include <QCommandLineParser>

namespace ParvoxLead {

namespace {
// The descriptions are empty because texts() holds the help written by hand; a new option has to
// be added there and in usage as well.
const QCommandLineOption headlessOption(QStringLiteral("headless"), QString());
const QCommandLineOption jsonOption(QStringLiteral("json"), QString());
const QString usage = QStringLiteral("Usage : parvox-lead [--headless [--json]] [--help] [--version]");
} // namespace

CommandLine CommandLine::parse(const QStringList& arguments)
{
    QCommandLineParser parser;
    parser.addOptions({headlessOption, jsonOption});
    CommandLine result;
    // On false the flags keep their defaults, so the caller gets neither headless nor json.
    if (!result.ProgramLine::parse(parser, arguments, QStringLiteral("parvox-lead")))
        return result;
    result.headless = parser.isSet(headlessOption);
    result.json = parser.isSet(jsonOption);
    if (result.json && !result.headless)
        result.refuse(QStringLiteral("--json ne va qu’avec --headless"));
    return result;
}

CommandLine::Texts CommandLine::texts()
{
    // The raw string opens with a line break, which parts it from the usage line. PARVOX_VERSION
    // must be a string literal, since it is joined to the one before it.
    return {QStringLiteral("parvox-lead"), usage, usage + QStringLiteral(R"(

Base vocale ParvoxLead : lance le serveur de conversation de l’app, le surveille, le publie
sur Tailscale, montre le QR d’appairage du téléphone, liste et révoque les appareils, choisit
les bots qui deviennent des canaux. Une seule instance par session : un second lancement
montre la fenêtre de la première.

Options :
  -h, --help      Affiche cette aide.
  -v, --version   Affiche la version.
      --headless  Sans fenêtre : chaque changement s’écrit sur la sortie standard ; l’entrée
                  standard prend les commandes refresh, pair, revoke <id>,
                  channel <bot> on|off, login et quit, une par ligne.
      --json      Avec --headless : un objet JSON par ligne.

Codes de sortie : 0 réussite, 1 aucun écran (ou échec), 2 ligne de commande erronée,
3 une instance tourne déjà (--headless).
Voir aussi parvox-lead(1).)"),
            QStringLiteral("parvox-lead " PARVOX_VERSION)};
}

} // namespace ParvoxLead
