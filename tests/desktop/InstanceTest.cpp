// One instance per session, on a private bus and with no bus at all, and one control token per
// user: the tray app controls the server of the headless app.

#include "BusHelpers.h"
#include "DesktopSession.h"
#include "FakeBundle.h"
#include "RunTask.h"

#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace ParvoxTest;

namespace {

// The session has no display variables, so the offscreen platform is what lets the window app
// start at all.
QProcessEnvironment windowEnvironment(const DesktopSession& session)
{
    QProcessEnvironment e = session.environment();
    e.insert("QT_QPA_PLATFORM", "offscreen"); // no tray there: the window is the app's surface
    return e;
}

bool isRunningMessage(const QString& err)
{
    return err.contains(QStringLiteral("une instance tourne déjà dans cette session"));
}

// The first instance must stay in charge while two more launches come and go: a window launch ends
// with 0, a headless one with 3 and the message.
TEST(InstanceTest, SecondLaunchesOnTheSessionBus)
{
    FakeBundle bundle;
    const QString app = bundle.install(builtApp());
    DesktopSession session;
    ASSERT_FALSE(session.busAddress().isEmpty());
    BusClient client(session.busAddress(), "instance-test");
    auto first = session.start(app, {}, windowEnvironment(session));
    // Waits until the first app owns the name and its server is active; launching sooner would
    // race with its start instead of testing a second launch.
    ASSERT_TRUE(waitUntil([&] { return client.property("State").toString() == "embedded"; }, 20000))
        << first->errors().toStdString();

    const Finished window = runToEnd(app, {}, windowEnvironment(session), 15000);
    EXPECT_EQ(window.exitCode, 0) << window.err.toStdString();
    const Finished headless = runToEnd(app, {"--headless"}, session.environment(), 15000);
    EXPECT_EQ(headless.exitCode, 3);
    EXPECT_TRUE(isRunningMessage(headless.err)) << headless.err.toStdString();
    EXPECT_EQ(headless.out, QString()) << "no state printed: nothing was started";

    EXPECT_EQ(first->process().state(), QProcess::Running);
    // The process id behind the bus name shows that neither later launch took the name over.
    EXPECT_EQ(client.ownerPid(), uint(first->process().processId()));
    EXPECT_EQ(bundle.launches().size(), 1) << "one server for the session";
}

// The same rule with no bus to ask: the instance is found through a socket in the runtime
// directory, and exit codes must match those of the bus case.
TEST(InstanceTest, SecondLaunchesWithoutABus)
{
    FakeBundle bundle;
    const QString app = bundle.install(builtApp());
    DesktopSession session(DesktopSession::Bus::none);
    auto first = session.start(app, {}, windowEnvironment(session));
    const QString socket = session.runtimeDirectory() + "/parvox-lead/instance.socket";
    // Without D-Bus properties to read, the socket file and one recorded launch together tell that
    // the first app is up.
    ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(socket) && bundle.launches().size() == 1; }, 20000))
        << first->errors().toStdString();

    const Finished window = runToEnd(app, {}, windowEnvironment(session), 15000);
    EXPECT_EQ(window.exitCode, 0) << window.err.toStdString();
    const Finished headless = runToEnd(app, {"--headless"}, session.environment(), 15000);
    EXPECT_EQ(headless.exitCode, 3);
    EXPECT_TRUE(isRunningMessage(headless.err)) << headless.err.toStdString();

    // The first app must be completely gone before the next launch, or that launch would be
    // refused like the ones above.
    first->process().terminate();
    ASSERT_TRUE(first->waitForExit());
    // The lock goes with the process: the next launch is the instance.
    auto next = session.start(app, {"--headless"});
    EXPECT_FALSE(next->waitForLine([](const QString& l) { return l.startsWith(QStringLiteral("État du serveur")); }).isEmpty())
        << next->errors().toStdString();
}

// Follows the bus name from the headless app to the window app and back, with the real server.
// Properties are read through the name, so the same query answers for whichever app owns it at
// that moment.
TEST(InstanceTest, TheTrayAppControlsTheServerOfTheHeadlessApp)
{
    DesktopSession session;
    BusClient client(session.busAddress(), "token-test");
    auto headless = session.start(builtApp(), {"--headless"}); // the real server; no token set
    // Once the pairing code is printed the server is running, and the token file is expected to
    // exist.
    ASSERT_FALSE(headless->waitForLine([](const QString& l) { return l.startsWith(QStringLiteral("Code d’appairage : ")); }).isEmpty())
        << headless->output().toStdString() << headless->errors().toStdString();

    const QString tokenPath = session.runtimeDirectory() + "/parvox-lead/control-token";
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(tokenPath).constData(), &st), 0);
    // The mask keeps the permission and special bits and drops the file type: the token must be
    // readable and writable by its owner and nobody else.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    QFile tokenFile(tokenPath);
    ASSERT_TRUE(tokenFile.open(QIODevice::ReadOnly));
    const QByteArray token = tokenFile.readAll().trimmed();
    EXPECT_GE(token.size(), 43);

    // The window app takes the name over and adopts the headless app's server.
    auto window = session.start(builtApp(), {}, windowEnvironment(session));
    // Waiting for the owner to change comes first; until then the properties would still be those
    // of the headless app.
    ASSERT_TRUE(waitUntil([&] { return client.ownerPid() == uint(window->process().processId()); }, 20000))
        << window->errors().toStdString();
    // A pairing code seen here means the window app has obtained data from a server it did not
    // start, which is why its state reads "external" where the headless app says "embedded".
    EXPECT_TRUE(waitUntil([&] { return !client.property("PairingCode").toString().isEmpty(); }, 20000))
        << client.property("Error").toString().toStdString();
    EXPECT_EQ(client.property("State").toString(), "external");
    EXPECT_EQ(client.property("StateText").toString(), QStringLiteral("Serveur actif"));
    EXPECT_EQ(client.property("Error").toString(), QString()) << "the shared token opens the control API";

    // With a window app owning the name, another headless launch is refused, although the first
    // headless app is still running.
    const Finished third = runToEnd(builtApp(), {"--headless"}, session.environment(), 15000);
    EXPECT_EQ(third.exitCode, 3);

    // When the window app quits, the name goes back to the headless app, which kept its server.
    QDBusInterface lead(kAppId, kAppPath, kAppId, client.bus());
    // The call is addressed to the name, so it is the window app that quits, not the headless one.
    lead.call("Quit");
    ASSERT_TRUE(window->waitForExit());
    EXPECT_EQ(window->process().exitCode(), 0);
    EXPECT_TRUE(waitUntil([&] { return client.ownerPid() == uint(headless->process().processId()); }, 10000));
    // "embedded" again shows the answer now comes from the headless app, whose server outlived the
    // window app.
    EXPECT_EQ(client.property("State").toString(), "embedded");
    // Reading the open file again from the start checks that its contents were not rewritten while
    // the window app came and went.
    tokenFile.seek(0);
    EXPECT_EQ(tokenFile.readAll().trimmed(), token) << "made once";
    EXPECT_FALSE(headless->output().contains(QString::fromLatin1(token)));
    headless->write("quit\n");
    EXPECT_TRUE(headless->waitForExit());
}

} // namespace
