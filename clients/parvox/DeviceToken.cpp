#include "DeviceToken.h"

#include "ParvoxKit/Core/Keychain.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ParvoxCli::DeviceToken {

using ParvoxKit::Keychain::tokenAccount;

QString filePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/parvox/device-token");
}

bool isInFile()
{
    return QFileInfo::exists(filePath());
}

std::optional<QString> load()
{
    // Each pairing leaves the token in one place only: the file, when there is one, was
    // written by the last pairing.
    QFile file(filePath());
    if (file.open(QIODevice::ReadOnly)) {
        const QString token = QString::fromUtf8(file.readAll()).trimmed();
        if (!token.isEmpty())
            return token;
    }
    return ParvoxKit::Keychain::load(tokenAccount);
}

bool saveToFile(const QString& token)
{
    const QString path = filePath();
    if (!QDir().mkpath(QFileInfo(path).path()))
        return false;
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    // An older file may have been made with looser rights.
    const QByteArray bytes = token.toUtf8() + '\n';
    const bool written = ::fchmod(fd, 0600) == 0 && ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
    return ::close(fd) == 0 && written;
}

void forget()
{
    ParvoxKit::Keychain::remove(tokenAccount);
    QFile::remove(filePath());
}

} // namespace ParvoxCli::DeviceToken
