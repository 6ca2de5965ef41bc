#pragma once
// What the user asked for on the command line: the command words, its arguments and options,
// checked against what each command accepts.

#include <QMap>
#include <QString>
#include <QStringList>
#include <stdexcept>

namespace ParvoxCli {

struct Invocation {
    QString command;       // "pair", "channel select", "push sync", …; empty with help or version alone
    QStringList arguments; // the positional arguments after the command words
    QMap<QString, QString> options; // "--name value" as {"name", "value"}; a flag has an empty value
    bool json = false;
    bool help = false;     // help on command, or the whole usage when command is empty
    bool version = false;

    bool has(const QString& option) const { return options.contains(option); }
    QString option(const QString& name) const { return options.value(name); }
};

// Wrong usage: one French line saying what is wrong; command names the command whose help
// the hint points to (empty: the general help).
struct UsageError : std::runtime_error {
    explicit UsageError(QString message, QString command = {});
    QString message;
    QString command;
};

// Checks the words against the command table of Commands.h. Throws UsageError.
Invocation parseInvocation(const QStringList& arguments);

} // namespace ParvoxCli
