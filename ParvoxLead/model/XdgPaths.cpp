#include "XdgPaths.h"

#include <QDir>

namespace ParvoxLead::XdgPaths {

namespace {
QString absoluteOrEmpty(const QString& path)
{
    return path.isEmpty() || QDir::isRelativePath(path) ? QString() : path;
}

QString underHome(const QProcessEnvironment& environment, const QString& variable, const QString& fallback)
{
    QString base = absoluteOrEmpty(environment.value(variable));
    if (base.isEmpty()) {
        QString home = environment.value(QStringLiteral("HOME"));
        if (home.isEmpty())
            home = QDir::homePath();
        base = home + fallback;
    }
    return base + QStringLiteral("/parvox-lead");
}
} // namespace

namespace {
QString home(const QProcessEnvironment& environment)
{
    const QString value = environment.value(QStringLiteral("HOME"));
    return value.isEmpty() ? QDir::homePath() : value;
}
} // namespace

QString configDirectory(const QProcessEnvironment& environment)
{
    const QString config = absoluteOrEmpty(environment.value(QStringLiteral("XDG_CONFIG_HOME")));
    return (config.isEmpty() ? home(environment) + QStringLiteral("/.config") : config) + QStringLiteral("/parvox-lead");
}

QString stateDirectory(const QProcessEnvironment& environment)
{
    return underHome(environment, QStringLiteral("XDG_STATE_HOME"), QStringLiteral("/.local/state"));
}

QString cacheDirectory(const QProcessEnvironment& environment)
{
    return underHome(environment, QStringLiteral("XDG_CACHE_HOME"), QStringLiteral("/.cache"));
}

QString runtimeDirectory(const QProcessEnvironment& environment)
{
    const QString runtime = absoluteOrEmpty(environment.value(QStringLiteral("XDG_RUNTIME_DIR")));
    return runtime.isEmpty() ? stateDirectory(environment) : runtime + QStringLiteral("/parvox-lead");
}

} // namespace ParvoxLead::XdgPaths
