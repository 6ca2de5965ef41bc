/*
 * Runs the built programs as child processes for end-to-end tests. The constructor prepares an
 * isolated environment with its own port, start() launches the app with it, and waitForModel()
 * reads the app's JSON lines until one matches. parvox() runs a client in the same environment,
 * and the destructor ends the app.
 */
#include "HeadlessRoad.h"

#include "RunTask.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QTcpServer>

namespace ParvoxTest {

QString builtProgram(const QString& name)
{
    return qEnvironmentVariable("PARVOX_BUILD_DIR") + "/bin/" + name;
}

quint16 freeLocalPort()
{
    QTcpServer probe;
    // The system picks the port; the probe closes on return, which releases it for the caller to
    // bind.
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

QList<qint64> childProcesses(qint64 pid)
{
    QList<qint64> out;
    QDir tasks(QString("/proc/%1/task").arg(pid));
    // Linux lists children per thread, under the one that created them, so each thread's file is
    // read. One that cannot be opened is skipped.
    for (const QString& tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile file(tasks.filePath(tid) + "/children");
        if (!file.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray& child : file.readAll().split(' ')) {
            if (!child.trimmed().isEmpty())
                out.append(child.trimmed().toLongLong());
        }
    }
    return out;
}

ClientResult runClient(const QString& program, const QStringList& arguments,
                       const QProcessEnvironment& environment, int timeoutMs)
{
    QProcess client;
    client.setProcessEnvironment(environment);
    client.start(program, arguments);
    // A client that hangs or crashes must not read as a success.
    if (!waitUntil([&] { return client.state() == QProcess::NotRunning; }, timeoutMs)) {
        client.kill();
        // Waits for the killed process to end before its QProcess is destroyed.
        client.waitForFinished();
        return {-1, {}, QStringLiteral("%1 did not finish").arg(program)};
    }
    // The exit code means nothing after a crash, so -1 stands in for it.
    const int status = client.exitStatus() == QProcess::NormalExit ? client.exitCode() : -1;
    return {status, QString::fromUtf8(client.readAllStandardOutput()), QString::fromUtf8(client.readAllStandardError())};
}

HeadlessRoad::HeadlessRoad(const TempHome& home, const QString& dataDir)
    : environment(QProcessEnvironment::systemEnvironment())
{
    // Must come before the inserts below, which set PARVOX_ names themselves. builtProgram() still
    // works, as it reads this process's environment.
    for (const QString& key : environment.keys()) {
        if (key.startsWith("PARVOX_"))
            environment.remove(key);
    }
    environment.insert("HOME", home.path());
    environment.insert("XDG_CONFIG_HOME", home.configHome());
    environment.insert("XDG_STATE_HOME", home.stateHome());
    environment.insert("PARVOX_PORT", QString::number(port));
    environment.insert("PARVOX_ENV_FILE", home.path() + "/none.env");
    environment.insert("PARVOX_PUBLIC_URL", QString("http://127.0.0.1:%1").arg(port));
    environment.insert("PARVOX_DATA_DIR", dataDir);
}

HeadlessRoad::~HeadlessRoad()
{
    if (app.state() == QProcess::NotRunning)
        return;
    // Asks the app to quit through its standard input, and kills it only after 5 seconds.
    app.write("quit\n");
    if (!app.waitForFinished(5000))
        app.kill();
    app.waitForFinished();
}

bool HeadlessRoad::start()
{
    app.setProgram(builtProgram("parvox-lead"));
    app.setArguments({"--headless", "--json"});
    app.setProcessEnvironment(environment);
    app.start();
    // True means only that the process runs; use waitForModel() to learn when it has reached a
    // state.
    return app.waitForStarted();
}

QJsonObject HeadlessRoad::waitForModel(const std::function<bool(const QJsonObject&)>& pred, int ms)
{
    QJsonObject found;
    waitUntil([&] {
        // Output may stop in the middle of a line; the rest stays in m_pending, even for the next
        // call.
        m_pending += app.readAllStandardOutput();
        qsizetype newline;
        while ((newline = m_pending.indexOf('\n')) >= 0) {
            const QJsonObject line = QJsonDocument::fromJson(m_pending.left(newline)).object();
            m_pending.remove(0, newline + 1);
            last = line;
            // Reading goes on after a match: if two waiting lines match, the second is returned.
            // Lines read here are not offered to a later call, and an empty object never counts as
            // found.
            if (pred(line))
                found = line;
        }
        return !found.isEmpty();
    }, ms);
    return found;
}

ClientResult HeadlessRoad::parvox(const QStringList& arguments) const
{
    return runClient(builtProgram("parvox"), arguments, environment);
}

} // namespace ParvoxTest
