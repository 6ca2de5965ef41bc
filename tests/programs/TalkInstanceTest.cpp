// One parvox-talk per session, on a private session bus: a second launch hands over to the
// first, which owns the app's name and answers Activate (and refuses an action it does not
// have), and ends with code 0.
#include "HeadlessRoad.h"
#include "RunTask.h"
#include "TestEnvironment.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QProcess>
#include <gtest/gtest.h>

namespace {

const QString serviceName = QStringLiteral("org.parvox.ParvoxTalk");

// A method of org.freedesktop.Application on the running instance.
QDBusMessage application(const QString& method, const QVariantList& arguments)
{
    QDBusMessage call = QDBusMessage::createMethodCall(serviceName, QStringLiteral("/org/parvox/ParvoxTalk/Application"),
                                                       QStringLiteral("org.freedesktop.Application"), method);
    call.setArguments(arguments);
    return QDBusConnection::sessionBus().call(call, QDBus::Block, ParvoxTest::scaledMs(5000));
}

TEST(TalkSingleInstance, ASecondLaunchHandsOverToTheFirst)
{
    ParvoxTest::TempHome home;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment(); // with the throw-away home
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
    ASSERT_TRUE(bus);
    ASSERT_FALSE(bus->isServiceRegistered(serviceName).value());

    QProcess first;
    first.setProcessEnvironment(environment);
    first.start(ParvoxTest::builtProgram(QStringLiteral("parvox-talk")), {});
    ASSERT_TRUE(first.waitForStarted());
    ASSERT_TRUE(ParvoxTest::waitUntil([&] { return bus->isServiceRegistered(serviceName).value(); }, 20000))
        << first.readAllStandardError().toStdString();
    EXPECT_EQ(application(QStringLiteral("Activate"), {QVariantMap()}).type(), QDBusMessage::ReplyMessage);
    // It has no actions: an unknown one is refused, not taken for an activation.
    EXPECT_EQ(application(QStringLiteral("ActivateAction"), {QStringLiteral("nope"), QVariant::fromValue(QVariantList()), QVariantMap()})
                  .errorName(),
              "org.freedesktop.DBus.Error.NotSupported");

    const ParvoxTest::ClientResult second =
        ParvoxTest::runClient(ParvoxTest::builtProgram(QStringLiteral("parvox-talk")), {}, environment);
    EXPECT_EQ(second.exitCode, 0) << second.err.toStdString();
    EXPECT_EQ(first.state(), QProcess::Running) << "the first window stays";

    first.terminate();
    ASSERT_TRUE(first.waitForFinished(ParvoxTest::scaledMs(10000)));
    // Once it is gone, a launch is the instance again.
    ASSERT_TRUE(ParvoxTest::waitUntil([&] { return !bus->isServiceRegistered(serviceName).value(); }, 10000));
    QProcess again;
    again.setProcessEnvironment(environment);
    again.start(ParvoxTest::builtProgram(QStringLiteral("parvox-talk")), {});
    ASSERT_TRUE(ParvoxTest::waitUntil([&] { return bus->isServiceRegistered(serviceName).value(); }, 20000));
    again.terminate();
    again.waitForFinished(ParvoxTest::scaledMs(10000));
}

} // namespace
