/*
 * Fetches a secret from standard input or a file, trims it and refuses an empty one;
 * secretArgument passes any argument but "-" through unchanged.
 */
#include "SecretInput.h"

#include "Console.h"
#include "TerminalText.h"

#include "ParvoxKit/Core/ParvoxError.h"

#include <QFile>

namespace ParvoxCli {

QString readSecret(const QString& path, const QString& what)
{
    QString text;
    if (path == u'-') {
        text = Console::readStandardInput().trimmed();
    } else {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            throw ParvoxKit::ParvoxError(QStringLiteral("Impossible de lire %1 dans « %2 » : %3")
                                             .arg(what, shown(path), file.errorString()));
        text = QString::fromUtf8(file.readAll()).trimmed();
    }
    // Tested after trimming, so a file holding just a newline counts as empty. The message
    // capitalises the first letter of what.
    if (text.isEmpty())
        throw ParvoxKit::ParvoxError(QStringLiteral("%1 est vide.").arg(what.left(1).toUpper() + what.mid(1)));
    return text;
}

QString secretArgument(const QString& argument, const QString& what)
{
    return argument == u'-' ? readSecret(argument, what) : argument;
}

} // namespace ParvoxCli
