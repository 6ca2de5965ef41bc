#include "AudioFile.h"

#include "TerminalText.h"

#include "ParvoxKit/Core/ParvoxError.h"

#include <QFile>

#include <sys/stat.h>

namespace ParvoxCli {

QByteArray readAudioFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw ParvoxKit::ParvoxError(
            QStringLiteral("Impossible de lire le fichier audio « %1 » : %2").arg(shown(path), file.errorString()));
    // Judged on what was opened, not on the name: a device or a pipe never ends, and a sparse
    // file of gigabytes costs nothing on disk but all of it in memory.
    struct stat info {};
    if (::fstat(file.handle(), &info) != 0 || !S_ISREG(info.st_mode))
        throw ParvoxKit::ParvoxError(
            QStringLiteral("« %1 » n’est pas un fichier ordinaire : donnez un enregistrement audio.").arg(shown(path)));
    const auto tooLarge = [&] {
        return ParvoxKit::ParvoxError(QStringLiteral("Le fichier audio « %1 » dépasse 3 Mo (3 000 000 octets), ce que le "
                                                     "serveur accepte au plus par message.").arg(shown(path)));
    };
    if (info.st_size > maxAudioBytes)
        throw tooLarge();
    // A file that grows while it is read is cut off at the limit, not read to its end.
    QByteArray bytes = file.read(maxAudioBytes + 1);
    if (bytes.size() > maxAudioBytes)
        throw tooLarge();
    return bytes;
}

} // namespace ParvoxCli
