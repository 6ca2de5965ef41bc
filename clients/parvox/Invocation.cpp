#include "Invocation.h"

#include <QSet>
#include <optional>

namespace ParvoxCli {

namespace {

struct CommandShape {
    QString name;
    int minArguments;
    int maxArguments;
    QSet<QString> options; // each takes a value
    QSet<QString> flags;   // each stands alone
};

const QList<CommandShape>& shapes()
{
    static const QList<CommandShape> list = {
        {QStringLiteral("pair"), 0, 1,
         {QStringLiteral("code"), QStringLiteral("server"), QStringLiteral("name"), QStringLiteral("platform")},
         {QStringLiteral("insecure-storage")}},
        {QStringLiteral("unpair"), 0, 0, {}, {}},
        {QStringLiteral("settings"), 0, 0, {}, {}},
        {QStringLiteral("channels"), 0, 0, {}, {}},
        {QStringLiteral("channel select"), 1, 1, {}, {}},
        {QStringLiteral("messages"), 0, 0, {}, {}},
        {QStringLiteral("message"), 1, 1, {}, {}},
        {QStringLiteral("send"), 0, 1, {QStringLiteral("audio"), QStringLiteral("channel")}, {}},
        {QStringLiteral("mute"), 0, 0, {QStringLiteral("minutes")}, {}},
        {QStringLiteral("unmute"), 0, 0, {}, {}},
        {QStringLiteral("me"), 0, 0, {}, {}},
        {QStringLiteral("seen"), 0, 0, {}, {}},
        {QStringLiteral("push configure"), 2, 2, {}, {}},
        {QStringLiteral("push sync"), 0, 0,
         {QStringLiteral("platform"), QStringLiteral("ptt"), QStringLiteral("alert"), QStringLiteral("ptt-file"),
          QStringLiteral("alert-file")},
         {}},
        {QStringLiteral("push open"), 1, 1, {}, {}},
        {QStringLiteral("diag"), 0, 1, {}, {}},
        {QStringLiteral("say"), 1, 1, {}, {}},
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

const QSet<QString>& allFlags()
{
    static const QSet<QString> flags = [] {
        QSet<QString> set;
        for (const CommandShape& shape : shapes())
            set += shape.flags;
        return set;
    }();
    return flags;
}

// The command the words start with; its words are taken off the front.
const CommandShape& takeCommand(QStringList& words)
{
    const CommandShape* shape = nullptr;
    if (words.size() >= 2 && (shape = findShape(words[0] + u' ' + words[1]))) {
        words.remove(0, 2);
        return *shape;
    }
    if ((shape = findShape(words[0]))) {
        words.remove(0, 1);
        return *shape;
    }
    if (words[0] == QLatin1String("push") || words[0] == QLatin1String("channel"))
        throw UsageError(words.size() < 2 ? QStringLiteral("Sous-commande manquante pour « %1 ».").arg(words[0])
                                          : QStringLiteral("Sous-commande inconnue pour « %1 » : %2").arg(words[0], words[1]),
                         words[0]);
    throw UsageError(QStringLiteral("Commande inconnue : %1").arg(words[0]));
}

} // namespace

UsageError::UsageError(QString message, QString command)
    : std::runtime_error(message.toStdString())
    , message(std::move(message))
    , command(std::move(command))
{
}

QStringList commandNames()
{
    QStringList names;
    for (const CommandShape& shape : shapes())
        names += shape.name;
    return names;
}

Invocation parseInvocation(const QStringList& arguments)
{
    Invocation invocation;
    QStringList words;
    QList<QPair<QString, std::optional<QString>>> options;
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
        } else if (argument == QLatin1String("--version") || argument == QLatin1String("-V")) {
            invocation.version = true;
        } else if (argument.startsWith(QLatin1String("--"))) {
            QString name = argument.mid(2);
            const qsizetype equals = name.indexOf(u'=');
            if (equals >= 0) {
                options += {name.left(equals), name.mid(equals + 1)};
            } else if (allFlags().contains(name)) {
                options += {name, std::nullopt};
            } else if (i + 1 < arguments.size()) {
                options += {name, arguments[++i]};
            } else {
                options += {name, std::nullopt}; // told apart below, once the command is known
            }
        } else {
            throw UsageError(QStringLiteral("Option inconnue : %1").arg(argument));
        }
    }

    if (!words.isEmpty() && (words.first() == QLatin1String("help") || words.first() == QLatin1String("aide"))) {
        words.removeFirst();
        invocation.help = true;
        if (words.isEmpty())
            return invocation;
        invocation.command = takeCommand(words).name;
        return invocation;
    }
    if (words.isEmpty()) {
        if (invocation.help || invocation.version)
            return invocation;
        throw UsageError(QStringLiteral("Commande manquante."));
    }

    const CommandShape& shape = takeCommand(words);
    invocation.command = shape.name;
    if (invocation.help)
        return invocation;
    for (const auto& [name, value] : options) {
        const bool isFlag = shape.flags.contains(name);
        if (!isFlag && !shape.options.contains(name))
            throw UsageError(QStringLiteral("Option inconnue pour « %1 » : --%2").arg(shape.name, name), shape.name);
        if (isFlag && value)
            throw UsageError(QStringLiteral("L’option --%1 ne prend pas de valeur.").arg(name), shape.name);
        if (!isFlag && !value)
            throw UsageError(QStringLiteral("L’option --%1 attend une valeur.").arg(name), shape.name);
        if (invocation.options.contains(name))
            throw UsageError(QStringLiteral("Option donnée deux fois : --%1").arg(name), shape.name);
        invocation.options.insert(name, value.value_or(QString()));
    }
    if (words.size() < shape.minArguments)
        throw UsageError(QStringLiteral("Argument manquant pour « %1 ».").arg(shape.name), shape.name);
    if (words.size() > shape.maxArguments)
        throw UsageError(QStringLiteral("Trop d’arguments pour « %1 ».").arg(shape.name), shape.name);
    invocation.arguments = words;
    return invocation;
}

} // namespace ParvoxCli
