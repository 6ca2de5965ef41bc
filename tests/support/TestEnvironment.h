#pragma once
// A fresh HOME and XDG directories per test, fake programs written into temporary directories,
// time-outs that PARVOX_TEST_TIMEOUT_SCALE stretches on slow machines, and where PNGs go.

#include <QByteArray>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QMap>
#include <QString>
#include <QTemporaryDir>
#include <QThread>
#include <optional>

namespace ParvoxTest {

int scaledMs(int ms);

// Sets HOME, XDG_CONFIG_HOME, XDG_STATE_HOME, XDG_DATA_HOME, XDG_CACHE_HOME and the QSettings
// user path to a new temporary directory; everything is put back when it goes.
class TempHome {
public:
    TempHome();
    ~TempHome();
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;

    QString path() const { return m_dir.path(); }
    QString configHome() const { return m_dir.path() + QStringLiteral("/.config"); }
    QString stateHome() const { return m_dir.path() + QStringLiteral("/.local/state"); }
    QString dataHome() const { return m_dir.path() + QStringLiteral("/.local/share"); }

    // Sets (or, with nullopt, unsets) a variable for the test's lifetime.
    void setEnv(const char* name, std::optional<QByteArray> value);

private:
    QTemporaryDir m_dir;
    QMap<QByteArray, std::optional<QByteArray>> m_saved;
};

// Writes an executable shell script "#!/bin/sh" + body into dir/name and returns its path.
QString writeScript(const QString& dir, const QString& name, const QByteArray& body);

// $PARVOX_TEST_ARTIFACTS/<name>, the directory created if needed.
QString artifactPath(const QString& name);

// $PARVOX_FIXTURES/<relative>
QString fixturePath(const QString& relative);

} // namespace ParvoxTest
