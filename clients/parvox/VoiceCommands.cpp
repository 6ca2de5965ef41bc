/*
 * Speaks the first argument and waits for the end of speech; an interrupted reading becomes a
 * ParvoxError, so the JSON result is written only after the whole text was spoken.
 */
#include "Commands.h"

#include "Console.h"
#include "Say.h"

#include "ParvoxKit/Core/ParvoxError.h"

#include <QJsonObject>

namespace ParvoxCli {

QCoro::Task<> speak(Invocation invocation)
{
    const QString text = invocation.arguments.first();
    if (!co_await say(text))
        throw ParvoxKit::ParvoxError(QStringLiteral("Le texte n’a pas été dit : la synthèse vocale (Speech Dispatcher) est "
                                                    "injoignable ou l’a interrompu."));
    if (invocation.json)
        Console::outJson(QJsonObject{{"spoken", true}});
}

} // namespace ParvoxCli
