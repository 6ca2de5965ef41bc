/*
 * Holds the table that describes the client's commands and the lookup into it. Each entry ties a
 * name to its argument limits, its accepted options and flags, its handler and its help, so a
 * command's syntax and its documentation are changed in one place. findCommand hands out pointers
 * into the table that commands() builds on first use and keeps for the rest of the run.
 */
#include "Commands.h"

namespace ParvoxCli {

namespace {

// Appended to the help of the commands that can take a code, a key or tokens as arguments. It
// starts with its own indent and ends with a newline, so it follows directly on a help text that
// also ends with one.
const QString visibleToOthers = QStringLiteral(
    "  Attention : ce qui est écrit sur la ligne de commande est visible des autres utilisateurs\n"
    "  de la machine (/proc/<pid>/cmdline, ps) ; pour un secret, préférez l’entrée standard ou un\n"
    "  fichier.\n");

} // namespace

// The list is built once, on the first call, and returned by reference, so its entries keep their
// addresses. Do not call this from another file's static initialisation: visibleToOthers, which
// some entries copy into their help, may not be built yet.
const QList<Command>& commands()
{
    // Entries are filled by position: name, fewest and most arguments, options with a value,
    // flags, handler, help. Option names are written without their dashes. A "-" that stands for
    // standard input counts as an argument, so "push configure <url> -" has the two that its
    // limits of 2 and 2 demand. The limits are only counts: "send" has 0 and 1, so they let it
    // through without a text, and "pair" has the same pair of limits because --code and --server
    // can replace the link. A new entry needs a name of its own, since the lookup stops at the
    // first match.
    static const QList<Command> list = {
        {QStringLiteral("pair"), 0, 1,
         {QStringLiteral("code"), QStringLiteral("server"), QStringLiteral("name"), QStringLiteral("platform")},
         {QStringLiteral("insecure-storage")}, &pair,
         QStringLiteral("pair -                                 appairer avec le lien parvox://pair… lu sur l’entrée standard\n"
                        "pair <lien>                            appairer avec un lien parvox://pair…\n"
                        "pair --code <code> --server <adresse>  appairer avec le code affiché sur le Mac\n"
                        "     [--name <nom>] [--platform <plateforme>] [--insecure-storage]\n"
                        "  --name : nom de l’appareil dans la liste du Mac (« parvox sur <machine> » par\n"
                        "  défaut) ; --platform : linux par défaut.\n"
                        "  Le jeton de l’appareil est gardé dans le trousseau (Secret Service), vérifié avant\n"
                        "  d’utiliser le code. Sans trousseau, --insecure-storage le garde dans un fichier\n"
                        "  lisible de vous seul (mode 0600).\n")
             + visibleToOthers},
        {QStringLiteral("unpair"), 0, 0, {}, {}, &unpair,
         QStringLiteral("unpair                                 oublier sur cet appareil le jeton, le serveur, les canaux\n"
                        "                                       et les réglages de notification (le Mac garde l’appareil\n"
                        "                                       dans sa liste jusqu’à ce qu’il le révoque)\n")},
        {QStringLiteral("settings"), 0, 0, {}, {}, &settings,
         QStringLiteral("settings                               afficher les réglages enregistrés\n")},
        {QStringLiteral("channels"), 0, 0, {}, {}, &channels,
         QStringLiteral("channels                               récupérer et enregistrer la liste des canaux\n")},
        {QStringLiteral("channel select"), 1, 1, {}, {}, &selectChannel,
         QStringLiteral("channel select <nom>|<id>|next|previous  choisir le canal courant\n")},
        {QStringLiteral("messages"), 0, 0, {QStringLiteral("channel")}, {}, &messages,
         QStringLiteral("messages [--channel <nom>|<id>]        afficher les messages, de tous les canaux ou d’un seul\n"
                        "  Sous chaque message, son état : en file d’attente, en attente d’un bot injoignable,\n"
                        "  transcription en cours, remis, ou échec avec sa raison.\n")},
        {QStringLiteral("message"), 1, 1, {}, {}, &message,
         QStringLiteral("message <id>                           afficher un message\n")},
        {QStringLiteral("retry"), 1, 1, {}, {}, &retry,
         QStringLiteral("retry <id>                             relancer un message en échec, une fois le bot réparé\n")},
        {QStringLiteral("send"), 0, 1, {QStringLiteral("audio"), QStringLiteral("channel")}, {}, &send,
         QStringLiteral("send <texte> [--audio <fichier>] [--channel <nom>|<id>]\n"
                        "                                       envoyer un message (canal courant par défaut)\n")},
        {QStringLiteral("mute"), 0, 0, {QStringLiteral("minutes")}, {}, &mute,
         QStringLiteral("mute [--minutes <n>]                   couper les notifications\n")},
        {QStringLiteral("unmute"), 0, 0, {}, {}, &unmute,
         QStringLiteral("unmute                                 rétablir les notifications\n")},
        {QStringLiteral("me"), 0, 0, {}, {}, &me,
         QStringLiteral("me                                     afficher l’état de la sourdine\n")},
        {QStringLiteral("seen"), 0, 0, {}, {}, &seen,
         QStringLiteral("seen                                   signaler que l’appareil est présent\n")},
        {QStringLiteral("push configure"), 2, 2, {}, {}, &pushConfigure,
         QStringLiteral("push configure <url> -                 enregistrer le relais et sa clé, lue sur l’entrée standard\n"
                        "push configure <url> <clé>             la même chose, la clé sur la ligne de commande\n")
             + visibleToOthers},
        {QStringLiteral("push sync"), 0, 0,
         {QStringLiteral("platform"), QStringLiteral("ptt"), QStringLiteral("alert"), QStringLiteral("ptt-file"),
          QStringLiteral("alert-file")},
         {}, &pushSync,
         QStringLiteral("push sync --platform <plateforme> [--ptt-file <fichier>] [--alert-file <fichier>]\n"
                        "                                       s’inscrire au relais ou mettre à jour les jetons,\n"
                        "                                       lus dans des fichiers (« - » : l’entrée standard)\n"
                        "push sync --platform <plateforme> [--ptt <jeton>] [--alert <jeton>]\n"
                        "                                       la même chose, les jetons sur la ligne de commande\n")
             + visibleToOthers},
        {QStringLiteral("push open"), 1, 1, {}, {}, &pushOpen,
         QStringLiteral("push open <contenu>|-                  ouvrir une notification chiffrée\n")},
        {QStringLiteral("diag"), 0, 1, {}, {}, &diag,
         QStringLiteral("diag [<message>]                       noter une ligne, ou afficher les dernières\n")},
        {QStringLiteral("say"), 1, 1, {}, {}, &speak,
         QStringLiteral("say <texte>                            dire un texte en français, rendre la main à la fin\n")},
    };
    return list;
}

// The match is exact, letter case included, and a two-word command is one string with a single
// space: "push sync" is found, while "push" alone gives null. The caller must therefore join the
// words before asking.
const Command* findCommand(const QString& name)
{
    // Iterating by reference matters: the address returned is that of the entry in the static
    // list, not of a loop copy that would be gone on return.
    for (const Command& command : commands())
        if (command.name == name)
            return &command;
    return nullptr;
}

} // namespace ParvoxCli
