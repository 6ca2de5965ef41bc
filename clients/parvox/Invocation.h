#pragma once
// What the user asked for on the command line: the command words, its arguments and options,
// checked against what each command accepts, and the usage text shown when they do not fit.

#include <QMap>
#include <QString>
#include <QStringList>
#include <stdexcept>

namespace ParvoxCli {

struct Invocation {
    QString command;       // "pair", "channel select", "push sync", …
    QStringList arguments; // the positional arguments after the command words
    QMap<QString, QString> options; // "--name value" as {"name", "value"}
    bool json = false;
    bool help = false;

    bool has(const QString& option) const { return options.contains(option); }
    QString option(const QString& name) const { return options.value(name); }
};

// Wrong usage: the message says what is wrong, in French; the usage text follows it.
struct UsageError : std::runtime_error {
    explicit UsageError(QString message);
    QString message;
};

// Throws UsageError.
Invocation parseInvocation(const QStringList& arguments);

QString usageText();

} // namespace ParvoxCli
