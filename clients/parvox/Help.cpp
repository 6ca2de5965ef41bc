#include "Help.h"

#include <QList>
#include <QStringList>

namespace ParvoxCli {

namespace {

struct CommandHelp {
    QString name;
    QString text; // synopsis lines, then what it does
};

const QString visibleToOthers = QStringLiteral(
    "  Attention : ce qui est écrit sur la ligne de commande est visible des autres utilisateurs\n"
    "  de la machine (/proc/<pid>/cmdline, ps) ; pour un secret, préférez l’entrée standard ou un\n"
    "  fichier.\n");

const QList<CommandHelp>& helps()
{
    static const QList<CommandHelp> list = {
        {QStringLiteral("pair"),
         QStringLiteral("pair -                                 appairer avec le lien parvox://pair… lu sur l’entrée standard\n"
                        "pair <lien>                            appairer avec un lien parvox://pair…\n"
                        "pair --code <code> --server <adresse>  appairer avec le code affiché sur le Mac\n"
                        "     [--name <nom>] [--platform <plateforme>] [--insecure-storage]\n"
                        "  --name : nom de l’appareil (nom d’hôte par défaut) ; --platform : linux par défaut.\n"
                        "  Le jeton de l’appareil est gardé dans le trousseau (Secret Service), vérifié avant\n"
                        "  d’utiliser le code. Sans trousseau, --insecure-storage le garde dans un fichier\n"
                        "  lisible de vous seul (mode 0600).\n")
             + visibleToOthers},
        {QStringLiteral("unpair"),
         QStringLiteral("unpair                                 oublier sur cet appareil le jeton, le serveur, les canaux\n"
                        "                                       et les réglages de notification (le Mac garde l’appareil\n"
                        "                                       dans sa liste jusqu’à ce qu’il le révoque)\n")},
        {QStringLiteral("settings"), QStringLiteral("settings                               afficher les réglages enregistrés\n")},
        {QStringLiteral("channels"),
         QStringLiteral("channels                               récupérer et enregistrer la liste des canaux\n")},
        {QStringLiteral("channel select"),
         QStringLiteral("channel select <nom>|<id>|next|previous  choisir le canal courant\n")},
        {QStringLiteral("messages"), QStringLiteral("messages                               afficher les messages\n")},
        {QStringLiteral("message"), QStringLiteral("message <id>                           afficher un message\n")},
        {QStringLiteral("send"),
         QStringLiteral("send <texte> [--audio <fichier>] [--channel <nom>|<id>]\n"
                        "                                       envoyer un message (canal courant par défaut)\n")},
        {QStringLiteral("mute"), QStringLiteral("mute [--minutes <n>]                   couper les notifications\n")},
        {QStringLiteral("unmute"), QStringLiteral("unmute                                 rétablir les notifications\n")},
        {QStringLiteral("me"), QStringLiteral("me                                     afficher l’état de la sourdine\n")},
        {QStringLiteral("seen"), QStringLiteral("seen                                   signaler que l’appareil est présent\n")},
        {QStringLiteral("push configure"),
         QStringLiteral("push configure <url> -                 enregistrer le relais et sa clé, lue sur l’entrée standard\n"
                        "push configure <url> <clé>             la même chose, la clé sur la ligne de commande\n")
             + visibleToOthers},
        {QStringLiteral("push sync"),
         QStringLiteral("push sync --platform <plateforme> [--ptt-file <fichier>] [--alert-file <fichier>]\n"
                        "                                       s’inscrire au relais ou mettre à jour les jetons,\n"
                        "                                       lus dans des fichiers (« - » : l’entrée standard)\n"
                        "push sync --platform <plateforme> [--ptt <jeton>] [--alert <jeton>]\n"
                        "                                       la même chose, les jetons sur la ligne de commande\n")
             + visibleToOthers},
        {QStringLiteral("push open"),
         QStringLiteral("push open <contenu>|-                  ouvrir une notification chiffrée\n")},
        {QStringLiteral("diag"),
         QStringLiteral("diag [<message>]                       noter une ligne, ou afficher les dernières\n")},
        {QStringLiteral("say"),
         QStringLiteral("say <texte>                            dire un texte en français, rendre la main à la fin\n")},
    };
    return list;
}

} // namespace

QString usageText()
{
    QString text = QStringLiteral("Utilisation : parvox [--json] <commande> [arguments]\n"
                                  "              parvox help <commande> · parvox <commande> --help · parvox --version\n\n");
    for (const CommandHelp& help : helps()) {
        // The first synopsis line of each command; its help says the rest.
        text += QStringLiteral("  ") + help.text.section(u'\n', 0, 0) + u'\n';
    }
    text += QStringLiteral("\n"
                           "  --json     une ligne JSON compacte par résultat\n"
                           "  --         la suite n’est faite que d’arguments (pour un texte qui commence par « - »)\n");
    return text;
}

QString commandHelp(const QString& command)
{
    for (const CommandHelp& help : helps())
        if (help.name == command)
            return QStringLiteral("Utilisation : parvox [--json] ") + help.text;
    return usageText();
}

QString usageHint(const QString& command)
{
    return command.isEmpty() ? QStringLiteral("Voir « parvox help ».")
                             : QStringLiteral("Voir « parvox help %1 ».").arg(command);
}

} // namespace ParvoxCli
