/*
 * Turns an argument list into an exit status: parsing picks the command, its handler is awaited,
 * and anything thrown on the way, parsing included, goes to reportFailure, whose result becomes
 * the status.
 */
#include "Run.h"

#include "Commands.h"
#include "Console.h"
#include "ErrorReport.h"
#include "Help.h"
#include "Invocation.h"

namespace ParvoxCli {

QCoro::Task<int> run(QStringList arguments)
{
    QString command; // once known, for the hint after a usage error
    try {
        const Invocation invocation = parseInvocation(arguments);
        command = invocation.command;
        if (invocation.help) {
            Console::out(commandHelp(invocation.command).trimmed());
            co_return 0;
        }
        // With a command named, the version flag does not keep its handler from running.
        if (invocation.version && invocation.command.isEmpty()) {
            Console::out(QStringLiteral("parvox " PARVOX_VERSION));
            co_return 0;
        }
        const CommandHandler handler = findCommand(invocation.command)->run;
        co_await handler(invocation);
        co_return 0;
    } catch (...) {
        co_return reportFailure(std::current_exception(), command);
    }
}

} // namespace ParvoxCli
