/*
 * Turns a caught exception into lines on standard error and an exit status. The exception is
 * rethrown inside a try so that its type picks the branch, from the specific types down to the
 * catch-all.
 */
#include "ErrorReport.h"

#include "Console.h"
#include "Help.h"
#include "Invocation.h"
#include "TerminalText.h"

#include "ParvoxKit/Core/ErrorText.h"
#include "ParvoxKit/Core/ParvoxError.h"

namespace ParvoxCli {

using namespace ParvoxKit;

int reportFailure(std::exception_ptr failure, const QString& command)
{
    try {
        std::rethrow_exception(failure);
    } catch (const UsageError& error) {
        Console::err(QStringLiteral("parvox : ") + shown(error.message));
        // The error's own command wins over the caller's, so the hint points to the help that
        // fits.
        Console::err(usageHint(error.command.isEmpty() ? command : error.command));
        return 2;
    } catch (const ParvoxError& error) {
        Console::err(shown(error.message)); // often the server's own words
        if (error.status == 401)
            Console::err(QStringLiteral("Le Mac ne reconnaît plus cet appareil (révoqué ?) : appairez-le de nouveau avec "
                                        "« parvox pair »."));
    } catch (...) {
        Console::err(shown(errorText(failure)));
    }
    return 1;
}

} // namespace ParvoxCli
