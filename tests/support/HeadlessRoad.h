#pragma once
// What the end-to-end tests share: parvox-lead --headless --json with its bundled server in a
// throw-away home, its JSON lines read as they come, and the built clients run beside it.

#include "TestEnvironment.h"

#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <functional>

namespace ParvoxTest {

// A program of the build tree's bin/.
QString builtProgram(const QString& name);
quint16 freeLocalPort();
// The direct children of a process, from /proc.
QList<qint64> childProcesses(qint64 pid);

struct ClientResult {
    int exitCode = -1; // -1 when the client crashed or did not finish
    QString out;
    QString err;
};

// Runs a client to its end while the event loop turns, so that fakes in the test can answer it.
ClientResult runClient(const QString& program, const QStringList& arguments,
                       const QProcessEnvironment& environment, int timeoutMs = 30000);

class HeadlessRoad {
public:
    // The test's own PARVOX_ settings are left out; no tailnet, the phone side uses loopback.
    HeadlessRoad(const TempHome& home, const QString& dataDir);
    ~HeadlessRoad();

    // Starts the app with the environment as it stands then.
    bool start();
    // The latest JSON line that satisfies pred, or an empty object after ms.
    QJsonObject waitForModel(const std::function<bool(const QJsonObject&)>& pred, int ms = 20000);
    ClientResult parvox(const QStringList& arguments) const;

    quint16 port = freeLocalPort();
    QProcessEnvironment environment;
    QProcess app;
    QJsonObject last; // the last line read

private:
    QByteArray m_pending;
};

} // namespace ParvoxTest
