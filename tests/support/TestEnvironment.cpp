/*
 * Gives tests a throw-away home, scaled time-outs, and paths for scripts, artifacts and fixtures.
 * TempHome changes the environment of the whole process and puts it back when destroyed, so it
 * must outlive the code that relies on it.
 */
#include "TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QSettings>

namespace ParvoxTest {

int scaledMs(int ms)
{
    bool ok = false;
    const double scale = qEnvironmentVariable("PARVOX_TEST_TIMEOUT_SCALE").toDouble(&ok);
    // A scale of 2.5 turns 10000 into 25000; an unset, unreadable, zero or negative scale leaves
    // ms as it is.
    return ok && scale > 0 ? int(ms * scale) : ms;
}

TempHome::TempHome()
{
    const QString root = m_dir.path();
    for (const char* sub : {"/.config", "/.local/state", "/.local/share", "/.cache"})
        QDir().mkpath(root + QLatin1String(sub));
    setEnv("HOME", root.toUtf8());
    setEnv("XDG_CONFIG_HOME", (root + QStringLiteral("/.config")).toUtf8());
    setEnv("XDG_STATE_HOME", (root + QStringLiteral("/.local/state")).toUtf8());
    setEnv("XDG_DATA_HOME", (root + QStringLiteral("/.local/share")).toUtf8());
    setEnv("XDG_CACHE_HOME", (root + QStringLiteral("/.cache")).toUtf8());
    // Existing QSettings objects keep their path, so create the TempHome before settings are
    // opened.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, root + QStringLiteral("/.config"));
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, root + QStringLiteral("/.config"));
}

TempHome::~TempHome()
{
    for (auto it = m_saved.cbegin(); it != m_saved.cend(); ++it) {
        // No saved value means the variable was unset, which differs from empty.
        if (it.value())
            qputenv(it.key().constData(), *it.value());
        else
            qunsetenv(it.key().constData());
    }
}

void TempHome::setEnv(const char* name, std::optional<QByteArray> value)
{
    // Only the first change saves the old value; setting HOME twice still restores the one from
    // before the test.
    if (!m_saved.contains(name))
        m_saved.insert(name, qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt);
    if (value)
        qputenv(name, *value);
    else
        qunsetenv(name);
}

QString writeScript(const QString& dir, const QString& name, const QByteArray& body)
{
    QDir().mkpath(dir);
    const QString path = dir + QLatin1Char('/') + name;
    QFile file(path);
    // An empty path tells the caller that the script was not written.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return {};
    file.write("#!/bin/sh\n" + body);
    // Linux refuses to execute a program file still open for writing.
    file.close();
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                        | QFileDevice::ReadGroup | QFileDevice::ExeGroup);
    return path;
}

QString artifactPath(const QString& name)
{
    QString dir = qEnvironmentVariable("PARVOX_TEST_ARTIFACTS");
    if (dir.isEmpty())
        dir = QDir::tempPath() + QStringLiteral("/parvox-test-artifacts");
    // Creates the directory only; the caller writes the file.
    QDir().mkpath(dir);
    return dir + QLatin1Char('/') + name;
}

QString fixturePath(const QString& relative)
{
    return qEnvironmentVariable("PARVOX_FIXTURES") + QLatin1Char('/') + relative;
}

} // namespace ParvoxTest
