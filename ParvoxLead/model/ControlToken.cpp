#include "ControlToken.h"

#include "XdgPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ParvoxLead::ControlToken {

namespace {

QString randomToken()
{
    QByteArray bytes(32, Qt::Uninitialized);
    QRandomGenerator::system()->generate(reinterpret_cast<quint32*>(bytes.data()),
                                         reinterpret_cast<quint32*>(bytes.data() + bytes.size()));
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// The token of a file that is ours alone; empty for anything else (another owner, a wider mode,
// a link, not a regular file, nothing in it).
QString readPrivate(const QByteArray& path)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return {};
    struct stat st {};
    QByteArray content;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & 077) == 0) {
        char buffer[256];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0)
            content = QByteArray(buffer, int(n)).trimmed();
    }
    ::close(fd);
    return QString::fromLatin1(content);
}

bool writeAll(int fd, const QByteArray& bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

} // namespace

QString filePath(const QProcessEnvironment& process)
{
    return XdgPaths::runtimeDirectory(process) + QStringLiteral("/control-token");
}

QString readOrCreate(const QString& path)
{
    const QByteArray target = QFile::encodeName(path);
    const QString directory = QFileInfo(path).absolutePath();
    // Two rounds at most: a file in the way that is not ours alone is replaced, never trusted.
    for (int round = 0; round < 2; ++round) {
        if (QString token = readPrivate(target); !token.isEmpty())
            return token;
        if (!QDir().mkpath(directory))
            return {};
        ::chmod(QFile::encodeName(directory).constData(), 0700);
        if (QFileInfo(path).exists() || QFileInfo(path).isSymLink()) {
            if (::unlink(target.constData()) != 0)
                return {};
        }
        // Written whole under a private name, then linked in place: two launches at the same
        // moment agree on the one that links first, and nobody ever reads half a token.
        const QByteArray temporary = target + ".tmp-" + QByteArray::number(::getpid());
        ::unlink(temporary.constData());
        const int fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0)
            return {};
        const bool written = writeAll(fd, randomToken().toLatin1() + '\n') && ::fsync(fd) == 0;
        ::close(fd);
        const bool linked = written && (::link(temporary.constData(), target.constData()) == 0 || errno == EEXIST);
        ::unlink(temporary.constData());
        if (!linked)
            return {};
    }
    return readPrivate(target);
}

QString ensure(Env& env, const QProcessEnvironment& process)
{
    const QString name = QLatin1String(key);
    QString token = env.value(name);
    if (token.isEmpty()) {
        token = readOrCreate(filePath(process));
        if (token.isEmpty())
            token = randomToken();
        env.insert(name, token);
    }
    return token;
}

} // namespace ParvoxLead::ControlToken
