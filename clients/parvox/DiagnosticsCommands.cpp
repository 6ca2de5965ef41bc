/*
 * Notes one diagnostic line when given an argument, else prints the stored ones. With --json each
 * line is an object holding the raw text, while the plain listing passes it through shown() for
 * the terminal.
 */
#include "Commands.h"

#include "Console.h"
#include "TerminalText.h"

#include "ParvoxKit/Core/Diag.h"

#include <QJsonObject>

namespace ParvoxCli {

using namespace ParvoxKit;

QCoro::Task<> diag(Invocation invocation)
{
    if (!invocation.arguments.isEmpty()) {
        // The JSON answer takes the first stored line, or an empty string if there is none.
        Diag::log(invocation.arguments.first());
        // Read back only for --json: reading waits for the line to be written.
        if (invocation.json)
            co_return Console::outJson(QJsonObject{{"line", Diag::lines().value(0)}});
        co_return Console::out(QStringLiteral("Ligne notée."));
    }
    const QStringList lines = Diag::lines();
    if (invocation.json) {
        for (const QString& line : lines)
            Console::outJson(QJsonObject{{"line", line}});
        co_return;
    }
    if (lines.isEmpty())
        co_return Console::out(QStringLiteral("Aucune ligne de diagnostic."));
    for (const QString& line : lines)
        Console::out(shown(line));
}

} // namespace ParvoxCli
