// Pair, list, talk and revoke, end to end: parvox-lead --headless --json with the real bundled
// server, and the built parvox client pairing from the link the app shows.

#include "RunTask.h"
#include "TestEnvironment.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <csignal>
#include <QTcpServer>
#include <gtest/gtest.h>

namespace {

QString bin(const QString& name)
{
    return qEnvironmentVariable("PARVOX_BUILD_DIR") + "/bin/" + name;
}

quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// The direct children of a process, from /proc.
QList<qint64> children(qint64 pid)
{
    QList<qint64> out;
    QDir tasks(QString("/proc/%1/task").arg(pid));
    for (const QString& tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile file(tasks.filePath(tid) + "/children");
        if (file.open(QIODevice::ReadOnly)) {
            for (const QByteArray& child : file.readAll().split(' ')) {
                if (!child.trimmed().isEmpty())
                    out.append(child.trimmed().toLongLong());
            }
        }
    }
    return out;
}

bool isZombie(qint64 pid)
{
    QFile stat(QString("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray text = stat.readAll();
    return text.mid(text.lastIndexOf(')') + 2, 1) == "Z";
}

struct Result {
    int exitCode = -1;
    QString out;
    QString err;
};

class RoadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        environment = QProcessEnvironment::systemEnvironment();
        for (const QString& key : environment.keys()) {
            if (key.startsWith("PARVOX_"))
                environment.remove(key);
        }
        environment.insert("HOME", home.path());
        environment.insert("XDG_CONFIG_HOME", home.configHome());
        environment.insert("XDG_STATE_HOME", home.stateHome());
        environment.insert("PARVOX_PORT", QString::number(port));
        environment.insert("PARVOX_ENV_FILE", home.path() + "/none.env");
        // No tailnet here: the phone side reaches the server on loopback.
        environment.insert("PARVOX_PUBLIC_URL", QString("http://127.0.0.1:%1").arg(port));
        environment.insert("PARVOX_DATA_DIR", home.path() + "/server-data");

        app.setProgram(bin("parvox-lead"));
        app.setArguments({"--headless", "--json"});
        app.setProcessEnvironment(environment);
        app.start();
        ASSERT_TRUE(app.waitForStarted());
    }

    void TearDown() override
    {
        if (app.state() != QProcess::NotRunning) {
            app.write("quit\n");
            if (!app.waitForFinished(5000))
                app.kill();
        }
    }

    // The latest model line that satisfies pred.
    QJsonObject waitForModel(const std::function<bool(const QJsonObject&)>& pred, int ms = 20000)
    {
        QJsonObject found;
        ParvoxTest::waitUntil([&] {
            pending += app.readAllStandardOutput();
            qsizetype newline;
            while ((newline = pending.indexOf('\n')) >= 0) {
                const QJsonObject line = QJsonDocument::fromJson(pending.left(newline)).object();
                pending.remove(0, newline + 1);
                last = line;
                if (pred(line))
                    found = line;
            }
            return !found.isEmpty();
        }, ms);
        return found;
    }

    Result parvox(QStringList arguments)
    {
        QProcess client;
        client.setProcessEnvironment(environment);
        client.start(bin("parvox"), arguments);
        // A client that hangs or crashes must not read as a success.
        if (!client.waitForFinished(ParvoxTest::scaledMs(30000))) {
            client.kill();
            client.waitForFinished();
            return {-1, {}, QStringLiteral("parvox did not finish")};
        }
        const int status = client.exitStatus() == QProcess::NormalExit ? client.exitCode() : -1;
        return {status, QString::fromUtf8(client.readAllStandardOutput()), QString::fromUtf8(client.readAllStandardError())};
    }

    ParvoxTest::TempHome home;
    quint16 port = freePort();
    QProcessEnvironment environment;
    QProcess app;
    QByteArray pending;
    QJsonObject last;
};

} // namespace

TEST_F(RoadTest, PairListTalkRevoke)
{
    const QJsonObject ready = waitForModel([](const QJsonObject& m) {
        return m["state"].toObject()["case"] == "embedded" && m["pairing"].isObject();
    });
    ASSERT_FALSE(ready.isEmpty()) << QJsonDocument(last).toJson().toStdString();
    const QString link = ready["pairing"].toObject()["url"].toString();
    ASSERT_TRUE(link.startsWith("parvox://pair?u=")) << link.toStdString();

    const Result paired = parvox({"pair", link, "--name", "Téléphone de test", "--platform", "ios"});
    ASSERT_EQ(paired.exitCode, 0) << paired.err.toStdString();

    // The app's next refresh lists the device.
    app.write("refresh\n");
    const QJsonObject listed = waitForModel([](const QJsonObject& m) { return m["devices"].toArray().size() == 1; });
    ASSERT_FALSE(listed.isEmpty());
    const QJsonObject device = listed["devices"].toArray()[0].toObject();
    EXPECT_EQ(device["name"].toString(), QStringLiteral("Téléphone de test"));
    EXPECT_EQ(device["platform"].toString(), "ios");

    // A bot ticked in the app becomes a channel on the phone side.
    app.write("channel echo on\n");
    ASSERT_FALSE(waitForModel([](const QJsonObject& m) { return m["channels"].toArray().size() == 1; }).isEmpty());
    const Result channels = parvox({"--json", "channels"});
    ASSERT_EQ(channels.exitCode, 0) << channels.err.toStdString();
    EXPECT_TRUE(channels.out.contains("echo")) << channels.out.toStdString();

    const Result sent = parvox({"send", "Bonjour l’écho"});
    ASSERT_EQ(sent.exitCode, 0) << sent.err.toStdString();
    const Result messages = parvox({"messages"});
    ASSERT_EQ(messages.exitCode, 0) << messages.err.toStdString();
    EXPECT_EQ(messages.out.count(QStringLiteral("Bonjour l’écho")), 2) << "the message and its echo: " << messages.out.toStdString();
    EXPECT_TRUE(messages.out.contains("Moi"));

    // Revoked in the app, the device's next call fails with the server's message.
    app.write(("revoke " + device["id"].toString() + "\n").toUtf8());
    ASSERT_FALSE(waitForModel([](const QJsonObject& m) { return m["devices"].toArray().isEmpty(); }).isEmpty());
    const Result refused = parvox({"me"});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_FALSE(refused.err.trimmed().isEmpty());
    EXPECT_FALSE(refused.err.contains("Mac injoignable")) << refused.err.toStdString();

    // The server killed: the app says so and relaunches it.
    const QList<qint64> servers = children(app.processId());
    ASSERT_EQ(servers.size(), 1);
    ::kill(pid_t(servers[0]), SIGKILL);
    ASSERT_FALSE(waitForModel([](const QJsonObject& m) {
        return m["state"].toObject()["reason"] == QStringLiteral("Serveur arrêté, relance…");
    }).isEmpty());
    ASSERT_FALSE(waitForModel([](const QJsonObject& m) { return m["state"].toObject()["case"] == "embedded"; }).isEmpty());
    const QList<qint64> relaunched = children(app.processId());
    ASSERT_EQ(relaunched.size(), 1);
    EXPECT_NE(relaunched[0], servers[0]);

    // Quit leaves nothing behind.
    app.write("quit\n");
    ASSERT_TRUE(app.waitForFinished(10000));
    EXPECT_TRUE(ParvoxTest::waitUntil([&] { return !QFileInfo::exists(QString("/proc/%1").arg(relaunched[0])) || isZombie(relaunched[0]); }, 3000));
}
