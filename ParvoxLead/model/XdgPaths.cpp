/*
 * Builds the app's directory paths from the environment it is handed, not from that of the
 * process, and creates nothing on disk. Each function takes its XDG variable if absolute, else a
 * fallback, and the result ends in /parvox-lead.
 */
#include "XdgPaths.h"

#include <QDir>

namespace ParvoxLead::XdgPaths {

namespace {
// Folds relative values into the empty string, so callers have one case to test.
QString absoluteOrEmpty(const QString& path)
{
    return path.isEmpty() || QDir::isRelativePath(path) ? QString() : path;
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
    QString state = absoluteOrEmpty(environment.value(QStringLiteral("XDG_STATE_HOME")));
    if (state.isEmpty()) {
        QString home = environment.value(QStringLiteral("HOME"));
        if (home.isEmpty())
            home = QDir::homePath();
        state = home + QStringLiteral("/.local/state");
    }
    return state + QStringLiteral("/parvox-lead");
}

QString runtimeDirectory(const QProcessEnvironment& environment)
{
    // /run/user/1000 gives /run/user/1000/parvox-lead; the fallback already carries the suffix, so
    // it is not added again.
    const QString runtime = absoluteOrEmpty(environment.value(QStringLiteral("XDG_RUNTIME_DIR")));
    return runtime.isEmpty() ? stateDirectory(environment) : runtime + QStringLiteral("/parvox-lead");
}

} // namespace ParvoxLead::XdgPaths
