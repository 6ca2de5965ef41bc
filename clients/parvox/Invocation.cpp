/*
 * Turns the raw arguments into an Invocation in two passes. The first sorts them into words and
 * options without knowing the command; the second takes the command off the front of the words and
 * checks options and argument count against its table entry. Help and version requests return
 * before those checks. Wrong usage is thrown as UsageError, with the command's name once it is
 * known.
 */
#include "Invocation.h"

#include "Commands.h"

#include <QSet>
#include <optional>

namespace ParvoxCli {

namespace {

// The first word of two-word command names ("push" of "push sync").
bool startsSubcommands(const QString& word)
{
    // The space makes it a whole-word test: "push" matches "push sync", "pus" does not.
    const QString prefix = word + u' ';
    for (const Command& command : commands())
        if (command.name.startsWith(prefix))
            return true;
    return false;
}

const QSet<QString>& allFlags()
{
    // Gathered once, at the first call, from the flags of the whole table; the table must not
    // change afterwards.
    static const QSet<QString> flags = [] {
        QSet<QString> set;
        for (const Command& command : commands())
            set += command.flags;
        return set;
    }();
    return flags;
}

// The command the words start with; its words are taken off the front.
const Command& takeCommand(QStringList& words)
{
    // Needs at least one word. Two words are tried before one, so "push sync x" finds "push sync"
    // and leaves "x" as an argument.
    const Command* command = nullptr;
    if (words.size() >= 2 && (command = findCommand(words[0] + u' ' + words[1]))) {
        words.remove(0, 2);
        return *command;
    }
    if ((command = findCommand(words[0]))) {
        words.remove(0, 1);
        return *command;
    }
    if (startsSubcommands(words[0]))
        throw UsageError(words.size() < 2 ? QStringLiteral("Sous-commande manquante pour « %1 ».").arg(words[0])
                                          : QStringLiteral("Sous-commande inconnue pour « %1 » : %2").arg(words[0], words[1]),
                         words[0]);
    throw UsageError(QStringLiteral("Commande inconnue : %1").arg(words[0]));
}

} // namespace

// The base class is built first and copies the text before the parameter is moved from; inside the
// initialisers, message is the parameter, not the member.
UsageError::UsageError(QString message, QString command)
    : std::runtime_error(message.toStdString())
    , message(std::move(message))
    , command(std::move(command))
{
}

Invocation parseInvocation(const QStringList& arguments)
{
    Invocation invocation;
    QStringList words;
    // A value left unset means that none was given, which differs from the empty value of
    // "--name=".
    QList<QPair<QString, std::optional<QString>>> options;
    bool onlyPositional = false;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        // The client's short options are single letters: a longer word after one dash is a value
        // (a sealed payload's base64url, a text), as after "--".
        const bool dashWord = argument.size() > 2 && argument[0] == u'-' && argument[1] != u'-';
        // "-" alone and "-abc" are words, while "-x" goes on to the option tests and is refused
        // there unless it is -h or -V.
        if (onlyPositional || !argument.startsWith(u'-') || argument == u'-' || dashWord) {
            words += argument;
        } else if (argument == QLatin1String("--")) {
            onlyPositional = true; // a text that starts with "-" can follow
        } else if (argument == QLatin1String("--json")) {
            invocation.json = true;
        } else if (argument == QLatin1String("--help") || argument == QLatin1String("-h")) {
            invocation.help = true;
        } else if (argument == QLatin1String("--version") || argument == QLatin1String("-V")) {
            invocation.version = true;
        } else if (argument.startsWith(QLatin1String("--"))) {
            QString name = argument.mid(2);
            // Split at the first "=" only: "--name=a=b" gives the name "name" and the value "a=b".
            const qsizetype equals = name.indexOf(u'=');
            if (equals >= 0) {
                options += {name.left(equals), name.mid(equals + 1)};
            } else if (allFlags().contains(name)) {
                options += {name, std::nullopt};
            } else if (i + 1 < arguments.size()) {
                // The next argument is taken whatever it starts with, and ++i keeps the loop from
                // reading it again.
                options += {name, arguments[++i]};
            } else {
                options += {name, std::nullopt}; // told apart below, once the command is known
            }
        } else {
            throw UsageError(QStringLiteral("Option inconnue : %1").arg(argument));
        }
    }

    const bool helpWord =
        !words.isEmpty() && (words.first() == QLatin1String("help") || words.first() == QLatin1String("aide"));
    if (helpWord) {
        words.removeFirst();
        invocation.help = true;
    }
    // Help on a group ("push") covers each of its commands.
    if (invocation.help && words.size() == 1 && !findCommand(words.first()) && startsSubcommands(words.first())) {
        invocation.command = words.first();
        return invocation;
    }
    // After the help word only the command is looked up; options and further words are not
    // checked.
    if (helpWord) {
        if (!words.isEmpty())
            invocation.command = takeCommand(words).name;
        return invocation;
    }
    if (words.isEmpty()) {
        if (invocation.help || invocation.version)
            return invocation;
        // No command to take it: an option alone is one the client does not know.
        if (!options.isEmpty())
            throw UsageError(QStringLiteral("Option inconnue : --%1").arg(options.first().first));
        throw UsageError(QStringLiteral("Commande manquante."));
    }

    const Command& command = takeCommand(words);
    invocation.command = command.name;
    // Returns before the checks below, so "--help" works on a command whose arguments are missing.
    if (invocation.help)
        return invocation;
    for (const auto& [name, value] : options) {
        const bool isFlag = command.flags.contains(name);
        if (!isFlag && !command.options.contains(name))
            throw UsageError(QStringLiteral("Option inconnue pour « %1 » : --%2").arg(command.name, name), command.name);
        if (isFlag && value)
            throw UsageError(QStringLiteral("L’option --%1 ne prend pas de valeur.").arg(name), command.name);
        if (!isFlag && !value)
            throw UsageError(QStringLiteral("L’option --%1 attend une valeur.").arg(name), command.name);
        // A repeated option is refused rather than letting the last one win.
        if (invocation.options.contains(name))
            throw UsageError(QStringLiteral("Option donnée deux fois : --%1").arg(name), command.name);
        // A flag is stored with an empty string, so has() finds it.
        invocation.options.insert(name, value.value_or(QString()));
    }
    // takeCommand() has removed the command's words, so only positional arguments are counted.
    // Commands that call arguments.first() without a test rely on their minimum here.
    if (words.size() < command.minArguments)
        throw UsageError(QStringLiteral("Argument manquant pour « %1 ».").arg(command.name), command.name);
    if (words.size() > command.maxArguments)
        throw UsageError(QStringLiteral("Trop d’arguments pour « %1 ».").arg(command.name), command.name);
    invocation.arguments = words;
    return invocation;
}

} // namespace ParvoxCli
