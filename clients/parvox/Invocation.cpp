#include "Invocation.h"

#include <QSet>

namespace ParvoxCli {

namespace {

struct CommandShape {
    QString name;
    int minArguments;
    int maxArguments;
    QSet<QString> options; // each takes a value
};

const QList<CommandShape>& shapes()
{
    static const QList<CommandShape> list = {
        {QStringLiteral("pair"), 0, 1, {QStringLiteral("code"), QStringLiteral("server"), QStringLiteral("name"), QStringLiteral("platform")}},
        {QStringLiteral("settings"), 0, 0, {}},
        {QStringLiteral("channels"), 0, 0, {}},
        {QStringLiteral("channel select"), 1, 1, {}},
        {QStringLiteral("messages"), 0, 0, {}},
        {QStringLiteral("message"), 1, 1, {}},
        {QStringLiteral("send"), 0, 1, {QStringLiteral("audio"), QStringLiteral("channel")}},
        {QStringLiteral("mute"), 0, 0, {QStringLiteral("minutes")}},
        {QStringLiteral("unmute"), 0, 0, {}},
        {QStringLiteral("me"), 0, 0, {}},
        {QStringLiteral("seen"), 0, 0, {}},
        {QStringLiteral("push configure"), 2, 2, {}},
        {QStringLiteral("push sync"), 0, 0, {QStringLiteral("platform"), QStringLiteral("ptt"), QStringLiteral("alert")}},
        {QStringLiteral("push open"), 1, 1, {}},
        {QStringLiteral("diag"), 0, 1, {}},
        {QStringLiteral("say"), 1, 1, {}},
    };
    return list;
}

const CommandShape* findShape(const QString& name)
{
    for (const CommandShape& shape : shapes())
        if (shape.name == name)
            return &shape;
    return nullptr;
}

} // namespace

UsageError::UsageError(QString message)
    : std::runtime_error(message.toStdString())
    , message(std::move(message))
{
}

Invocation parseInvocation(const QStringList& arguments)
{
    Invocation invocation;
    QStringList words;
    QList<QPair<QString, QString>> options;
    bool onlyPositional = false;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        if (onlyPositional || !argument.startsWith(u'-') || argument == u'-') {
            words += argument;
        } else if (argument == QLatin1String("--")) {
            onlyPositional = true; // a text that starts with "-" can follow
        } else if (argument == QLatin1String("--json")) {
            invocation.json = true;
        } else if (argument == QLatin1String("--help") || argument == QLatin1String("-h")) {
            invocation.help = true;
        } else if (argument.startsWith(QLatin1String("--"))) {
            QString name = argument.mid(2);
            QString value;
            const qsizetype equals = name.indexOf(u'=');
            if (equals >= 0) {
                value = name.mid(equals + 1);
                name.truncate(equals);
            } else if (i + 1 < arguments.size()) {
                value = arguments[++i];
            } else {
                throw UsageError(QStringLiteral("L’option --%1 attend une valeur.").arg(name));
            }
            options += {name, value};
        } else {
            throw UsageError(QStringLiteral("Option inconnue : %1").arg(argument));
        }
    }

    if (invocation.help || (!words.isEmpty() && (words.first() == QLatin1String("aide")
                                                 || words.first() == QLatin1String("help")))) {
        invocation.help = true;
        return invocation;
    }
    if (words.isEmpty())
        throw UsageError(QStringLiteral("Commande manquante."));

    // Two-word commands first ("push sync"), then one-word ones.
    const CommandShape* shape = nullptr;
    if (words.size() >= 2 && (shape = findShape(words[0] + u' ' + words[1])))
        words.remove(0, 2);
    else if ((shape = findShape(words[0])))
        words.remove(0, 1);
    else if (words[0] == QLatin1String("push") || words[0] == QLatin1String("channel"))
        throw UsageError(QStringLiteral("Sous-commande inconnue pour « %1 ».").arg(words[0]));
    else
        throw UsageError(QStringLiteral("Commande inconnue : %1").arg(words[0]));

    invocation.command = shape->name;
    if (words.size() < shape->minArguments)
        throw UsageError(QStringLiteral("Argument manquant pour « %1 ».").arg(shape->name));
    if (words.size() > shape->maxArguments)
        throw UsageError(QStringLiteral("Trop d’arguments pour « %1 ».").arg(shape->name));
    invocation.arguments = words;

    for (const auto& [name, value] : options) {
        if (!shape->options.contains(name))
            throw UsageError(QStringLiteral("Option inconnue pour « %1 » : --%2").arg(shape->name, name));
        if (invocation.options.contains(name))
            throw UsageError(QStringLiteral("Option donnée deux fois : --%1").arg(name));
        invocation.options.insert(name, value);
    }
    return invocation;
}

QString usageText()
{
    return QStringLiteral(
        "Utilisation : parvox [--json] <commande> [arguments]\n"
        "\n"
        "Appairage et réglages\n"
        "  pair <lien>                          appairer avec un lien parvox://pair…\n"
        "  pair --code <code> --server <adresse>\n"
        "                                       appairer avec le code affiché sur le Mac\n"
        "       [--name <nom>] [--platform <plateforme>]\n"
        "                                       nom de l’appareil (nom d’hôte par défaut),\n"
        "                                       plateforme (linux par défaut)\n"
        "  settings                             afficher les réglages enregistrés\n"
        "\n"
        "Canaux et messages\n"
        "  channels                             récupérer et enregistrer la liste des canaux\n"
        "  channel select <id>|next|previous    choisir le canal courant\n"
        "  messages                             afficher les messages\n"
        "  message <id>                         afficher un message\n"
        "  send <texte> [--audio <fichier>] [--channel <id>]\n"
        "                                       envoyer un message (canal courant par défaut)\n"
        "\n"
        "Sourdine et présence\n"
        "  mute [--minutes <n>]                 couper les notifications\n"
        "  unmute                               rétablir les notifications\n"
        "  me                                   afficher l’état de la sourdine\n"
        "  seen                                 signaler que l’appareil est présent\n"
        "\n"
        "Notifications\n"
        "  push configure <url> <clé>|-         enregistrer le relais et sa clé\n"
        "                                       (avec « - », la clé est lue sur l’entrée standard)\n"
        "  push sync --platform <plateforme> [--ptt <jeton>] [--alert <jeton>]\n"
        "                                       s’inscrire au relais ou mettre à jour les jetons\n"
        "  push open <contenu>                  ouvrir une notification chiffrée\n"
        "\n"
        "Diagnostic\n"
        "  diag [<message>]                     noter une ligne, ou afficher les dernières\n"
        "\n"
        "Voix\n"
        "  say <texte>                          dire un texte en français, rendre la main à la fin\n"
        "\n"
        "  --json                               résultats en JSON\n"
        "  --                                   la suite n’est faite que d’arguments (pour un\n"
        "                                       texte ou un contenu qui commence par « - »)\n");
}

} // namespace ParvoxCli
