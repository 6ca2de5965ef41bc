#include "Supervisor.h"

#include "XdgPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace ParvoxLead {

std::optional<ServerLaunch> Supervisor::launchFor(const QString& resourcesDirectory)
{
    if (resourcesDirectory.isEmpty())
        return std::nullopt;
    const QFileInfo node(resourcesDirectory + QStringLiteral("/node"));
    if (!node.isFile() || !node.isExecutable())
        return std::nullopt;
    const QString server = resourcesDirectory + QStringLiteral("/server");
    // The build's one-file server when there is one (it costs less memory), else the sources.
    const QString entry = QFileInfo::exists(server + QStringLiteral("/dist/main.mjs")) ? QStringLiteral("dist/main.mjs")
                                                                                       : QStringLiteral("src/main.ts");
    ServerLaunch launch;
    launch.program = node.absoluteFilePath();
    launch.arguments = {QStringLiteral("--disable-warning=ExperimentalWarning"), entry};
    launch.workingDirectory = server;
    return launch;
}

QProcessEnvironment Supervisor::serverEnvironment(const QProcessEnvironment& inherited, const Env& env,
                                                  qint64 parentPid, const QJsonObject& info)
{
    QProcessEnvironment out = inherited;
    // The configuration holds every PARVOX_ key of the app's environment it could use: one it
    // dropped (an unusable address, say) is not inherited behind its back.
    for (const QString& key : inherited.keys()) {
        if (key.startsWith(QLatin1String("PARVOX_")) && !env.contains(key))
            out.remove(key);
    }
    for (auto it = env.cbegin(); it != env.cend(); ++it)
        out.insert(it.key(), it.value());
    out.insert(QStringLiteral("PATH"), QStringLiteral("/opt/homebrew/bin:/usr/local/bin:/usr/bin:/bin"));
    out.insert(QStringLiteral("PARVOX_PARENT_PID"), QString::number(parentPid));
    out.remove(QStringLiteral("NOTIFY_SOCKET")); // systemd hears from the app, not its child
    if (out.value(QStringLiteral("PARVOX_PUSH_URL")).isEmpty()) {
        const QJsonValue push = info.value(QStringLiteral("ParvoxPushURL"));
        if (push.isString() && !push.toString().isEmpty())
            out.insert(QStringLiteral("PARVOX_PUSH_URL"), push.toString());
    }
    // Node then keeps the server's sources stripped of their types and compiled between starts:
    // later starts load no TypeScript parser (about 12 MiB less memory) and start sooner.
    if (!out.contains(QStringLiteral("NODE_COMPILE_CACHE")))
        out.insert(QStringLiteral("NODE_COMPILE_CACHE"), compileCacheDirectory(out));
    return out;
}

QString Supervisor::compileCacheDirectory(const QProcessEnvironment& environment)
{
    return XdgPaths::cacheDirectory(environment) + QStringLiteral("/node-compile-cache");
}

void Supervisor::prepareCompileCache(const QProcessEnvironment& environment)
{
    const QString dir = environment.value(QStringLiteral("NODE_COMPILE_CACHE"));
    if (dir != compileCacheDirectory(environment))
        return; // the user's own choice
    // A failure only costs the cache: node then strips the sources as it would without one.
    if (QDir().mkpath(dir))
        QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

QString Supervisor::logFilePath(const QProcessEnvironment& environment)
{
    return XdgPaths::stateDirectory(environment) + QStringLiteral("/server.log");
}

QString Supervisor::failureFilePath(const QProcessEnvironment& environment)
{
    return XdgPaths::stateDirectory(environment) + QStringLiteral("/server-failure");
}

std::optional<QString> Supervisor::readFailure(const QString& path)
{
    constexpr qint64 maxBytes = 4096;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > maxBytes)
        return std::nullopt;
    // One line of text from another process: control characters would break the views' lines.
    QString line = QString::fromUtf8(file.read(maxBytes)).trimmed();
    for (QChar& c : line) {
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format)
            c = u' ';
    }
    if (line.isEmpty())
        return std::nullopt;
    return line;
}

bool Supervisor::prepareLog(const QString& path)
{
    const QFileInfo info(path);
    QDir().mkpath(info.absolutePath()); // a failure shows when the file is opened
    if (info.exists() && info.size() > logRotateBytes) {
        const QString old = path + QStringLiteral(".1");
        QFile::remove(old);
        QFile::rename(path, old);
    }
    // Private, also when an older file or directory was made with wider modes: the server may
    // log what the user would not show.
    constexpr auto ownerRw = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    QFile::setPermissions(info.absolutePath(), ownerRw | QFileDevice::ExeOwner);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append, ownerRw))
        return false;
    return file.setPermissions(ownerRw);
}

} // namespace ParvoxLead
