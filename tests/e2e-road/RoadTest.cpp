// Pair, list, talk and revoke, end to end: parvox-lead --headless --json with the real bundled
// server, and the built parvox client pairing from the link the app shows.

#include "HeadlessRoad.h"
#include "RunTask.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <csignal>
#include <gtest/gtest.h>

namespace {

using ParvoxTest::ClientResult;

// Reads the state letter from /proc. It comes after the command name, which stands in parentheses
// and may itself hold spaces or ")", so the search starts from the last ")". In "1234 (node) Z 1"
// the +2 skips ") " and the one character taken is "Z". A file that cannot be opened counts as
// true, as the process has gone.
bool isZombie(qint64 pid)
{
    QFile stat(QString("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray text = stat.readAll();
    return text.mid(text.lastIndexOf(')') + 2, 1) == "Z";
}

// Starts the app in a home of its own for each test. Unlike the bots' fixture it sets up no relay
// and writes no bot list.
class RoadTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(road.start()); }

    QJsonObject waitForModel(const std::function<bool(const QJsonObject&)>& pred, int ms = 20000)
    {
        return road.waitForModel(pred, ms);
    }
    ClientResult parvox(const QStringList& arguments) const { return road.parvox(arguments); }

    ParvoxTest::TempHome home;
    // Takes its path from home, which must therefore be declared above; the two references below
    // need road in turn.
    ParvoxTest::HeadlessRoad road{home, home.path() + "/server-data"};
    QProcess& app = road.app;
    const QJsonObject& last = road.last;
};

} // namespace

TEST_F(RoadTest, PairListTalkRevoke)
{
    const QJsonObject ready = waitForModel([](const QJsonObject& m) {
        return m["state"].toObject()["case"] == "embedded" && m["pairing"].isObject();
    });
    ASSERT_FALSE(ready.isEmpty()) << QJsonDocument(last).toJson().toStdString();
    const QString link = ready["pairing"].toObject()["url"].toString();
    // Checked before the link is passed on, so that a malformed link is reported as such and not
    // as a failed pairing.
    ASSERT_TRUE(link.startsWith("parvox://pair?u=")) << link.toStdString();

    const ClientResult paired = parvox({"pair", link, "--name", "Téléphone de test", "--platform", "ios"});
    ASSERT_EQ(paired.exitCode, 0) << paired.err.toStdString();

    // The app's next refresh lists the device.
    app.write("refresh\n");
    // The exact count also shows that pairing created no second entry. The device's id is kept
    // from here for the revocation.
    const QJsonObject listed = waitForModel([](const QJsonObject& m) { return m["devices"].toArray().size() == 1; });
    ASSERT_FALSE(listed.isEmpty());
    const QJsonObject device = listed["devices"].toArray()[0].toObject();
    EXPECT_EQ(device["name"].toString(), QStringLiteral("Téléphone de test"));
    EXPECT_EQ(device["platform"].toString(), "ios");

    // A bot ticked in the app becomes a channel on the phone side.
    app.write("channel echo on\n");
    ASSERT_FALSE(waitForModel([](const QJsonObject& m) { return m["channels"].toArray().size() == 1; }).isEmpty());
    const ClientResult channels = parvox({"--json", "channels"});
    ASSERT_EQ(channels.exitCode, 0) << channels.err.toStdString();
    EXPECT_TRUE(channels.out.contains("echo")) << channels.out.toStdString();

    const ClientResult sent = parvox({"send", "Bonjour l’écho"});
    ASSERT_EQ(sent.exitCode, 0) << sent.err.toStdString();
    // The list is read once, right after send returns, so the echo must already be stored by then.
    const ClientResult messages = parvox({"messages"});
    ASSERT_EQ(messages.exitCode, 0) << messages.err.toStdString();
    // Two occurrences: the message itself and the echo's copy of it. One would mean no echo, three
    // a duplicate.
    EXPECT_EQ(messages.out.count(QStringLiteral("Bonjour l’écho")), 2) << "the message and its echo: " << messages.out.toStdString();
    EXPECT_TRUE(messages.out.contains("Moi"));

    // Revoked in the app, the device's next call fails with the server's message.
    app.write(("revoke " + device["id"].toString() + "\n").toUtf8());
    ASSERT_FALSE(waitForModel([](const QJsonObject& m) { return m["devices"].toArray().isEmpty(); }).isEmpty());
    // The exit code alone could also mean an unreachable server. The checks on the error text rule
    // that out: something must be said, and it must not be the "Mac injoignable" message.
    const ClientResult refused = parvox({"me"});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_FALSE(refused.err.trimmed().isEmpty());
    EXPECT_FALSE(refused.err.contains("Mac injoignable")) << refused.err.toStdString();

    // The server killed: the app says so and relaunches it.
    const QList<qint64> servers = ParvoxTest::childProcesses(app.processId());
    ASSERT_EQ(servers.size(), 1);
    ::kill(pid_t(servers[0]), SIGKILL);
    // Waits for the precise reason first, so that the wait for "embedded" below cannot be
    // satisfied by the state from before the kill.
    ASSERT_FALSE(waitForModel([](const QJsonObject& m) {
        return m["state"].toObject()["reason"] == QStringLiteral("Serveur arrêté, relance…");
    }).isEmpty());
    ASSERT_FALSE(waitForModel([](const QJsonObject& m) { return m["state"].toObject()["case"] == "embedded"; }).isEmpty());
    const QList<qint64> relaunched = ParvoxTest::childProcesses(app.processId());
    ASSERT_EQ(relaunched.size(), 1);
    // A different pid proves a new server process was launched.
    EXPECT_NE(relaunched[0], servers[0]);

    // Quit leaves nothing behind.
    app.write("quit\n");
    // The app must end by itself within 10 seconds of the command.
    ASSERT_TRUE(app.waitForFinished(10000));
    // A process that has ended keeps its /proc entry until its parent collects it, so a zombie
    // counts as gone. The short poll gives the server time to stop after the app.
    EXPECT_TRUE(ParvoxTest::waitUntil([&] { return !QFileInfo::exists(QString("/proc/%1").arg(relaunched[0])) || isZombie(relaunched[0]); }, 3000));
}
