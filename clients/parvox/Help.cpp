/*
 * Builds the help texts from the command table, so a command added there shows up here with no
 * further change. Each entry's help starts with its synopsis line, and the rest of the text relies
 * on that.
 */
#include "Help.h"

#include "Commands.h"

#include <QStringList>

namespace ParvoxCli {

QString usageText()
{
    QString text = QStringLiteral("Utilisation : parvox [--json] <commande> [arguments]\n"
                                  "              parvox help <commande>|<groupe> · parvox <commande> --help · parvox --version\n\n");
    for (const Command& command : commands()) {
        // The first synopsis line of each command; its help says the rest.
        text += QStringLiteral("  ") + command.help.section(u'\n', 0, 0) + u'\n';
    }
    text += QStringLiteral("\n"
                           "  --json     une ligne JSON compacte par résultat\n"
                           "  --         la suite n’est faite que d’arguments (pour un texte qui commence par « - »)\n");
    return text;
}

QString commandHelp(const QString& command)
{
    // An exact name wins over a group, so the loop below runs only for names that are not
    // commands.
    if (const Command* known = findCommand(command))
        return QStringLiteral("Utilisation : parvox [--json] ") + known->help;
    QStringList subcommands;
    QString helps;
    for (const Command& each : commands()) {
        // The added space keeps "push" from matching a name like "pushed"; for "push sync",
        // section() then leaves "sync" for the list of subcommands.
        if (command.isEmpty() || !each.name.startsWith(command + u' '))
            continue;
        subcommands += each.name.section(u' ', 1);
        helps += u'\n' + each.help;
    }
    if (subcommands.isEmpty())
        return usageText();
    return QStringLiteral("Utilisation : parvox [--json] %1 %2 [arguments]\n").arg(command, subcommands.join(u'|')) + helps;
}

QString usageHint(const QString& command)
{
    return command.isEmpty() ? QStringLiteral("Voir « parvox help ».")
                             : QStringLiteral("Voir « parvox help %1 ».").arg(command);
}

} // namespace ParvoxCli
