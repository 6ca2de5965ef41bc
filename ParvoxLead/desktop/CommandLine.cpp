#include "CommandLine.h"

#include <QCommandLineParser>

namespace ParvoxLead {

namespace {
const QCommandLineOption helpOption({QStringLiteral("h"), QStringLiteral("help")}, QString());
const QCommandLineOption versionOption({QStringLiteral("v"), QStringLiteral("version")}, QString());
const QCommandLineOption headlessOption(QStringLiteral("headless"), QString());
const QCommandLineOption jsonOption(QStringLiteral("json"), QString());
} // namespace

CommandLine CommandLine::parse(const QStringList& arguments)
{
    QCommandLineParser parser;
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsCompactedShortOptions);
    parser.addOptions({helpOption, versionOption, headlessOption, jsonOption});

    CommandLine result;
    const auto fail = [&result](const QString& error) {
        result.action = Action::usageError;
        result.error = error;
        return result;
    };
    if (!parser.parse(arguments.isEmpty() ? QStringList{QStringLiteral("parvox-lead")} : arguments)) {
        const QStringList unknown = parser.unknownOptionNames();
        if (!unknown.isEmpty()) {
            const QString name = unknown.first();
            return fail(QStringLiteral("option inconnue « %1%2 »").arg(name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--"), name));
        }
        return fail(QStringLiteral("ligne de commande illisible"));
    }
    if (const QStringList extra = parser.positionalArguments(); !extra.isEmpty())
        return fail(QStringLiteral("argument inattendu « %1 »").arg(extra.first()));
    if (parser.isSet(helpOption)) {
        result.action = Action::help;
        return result;
    }
    if (parser.isSet(versionOption)) {
        result.action = Action::version;
        return result;
    }
    result.headless = parser.isSet(headlessOption);
    result.json = parser.isSet(jsonOption);
    if (result.json && !result.headless)
        return fail(QStringLiteral("--json ne va qu’avec --headless"));
    return result;
}

QString CommandLine::usageLine()
{
    return QStringLiteral("Usage : parvox-lead [--headless [--json]] [--help] [--version]");
}

QString CommandLine::versionText()
{
    return QStringLiteral("parvox-lead " PARVOX_VERSION);
}

QString CommandLine::helpText()
{
    return usageLine() + QStringLiteral(R"(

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
Voir aussi parvox-lead(1).)");
}

} // namespace ParvoxLead
