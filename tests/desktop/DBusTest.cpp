// The app's D-Bus object: driven with gdbus against a running headless instance, and
// org.freedesktop.Application's Activate in process.

#include "BusHelpers.h"
#include "DesktopSession.h"
#include "RunTask.h"
#include "desktop/DBusService.h"
#include "model/MacModel.h"

#include <QFile>
#include <QStandardPaths>
#include <gtest/gtest.h>

using namespace ParvoxTest;

namespace {

// Runs the gdbus tool as a separate process for each call, so the object is exercised from outside
// through the bus named in the given environment.
class Gdbus {
public:
    explicit Gdbus(QProcessEnvironment environment) : m_environment(std::move(environment)) {}

    // The method's full name, interface included, goes after --method and its arguments follow. A
    // D-Bus error shows as a non-zero exit code with the error text in err; a call that exceeds
    // ten seconds gives -1.
    Finished call(const QString& method, const QStringList& arguments = {})
    {
        return runToEnd("gdbus", QStringList{"call", "--session", "--dest", kAppId, "--object-path", kAppPath, "--method", method} + arguments,
                        m_environment, 10000);
    }
    // Returns the reply as gdbus prints it, not the bare value: a true boolean reads "(<true>,)".
    // Comparisons have to use that form.
    QString get(const QString& property)
    {
        return call("org.freedesktop.DBus.Properties.Get", {kAppId, property}).out.trimmed();
    }

private:
    QProcessEnvironment m_environment;
};

// One headless instance goes through every step in order, and later checks rest on earlier ones:
// the echo channel made first is what the count of one refers to afterwards.
TEST(DBusTest, GdbusReadsPropertiesAndRunsTheActions)
{
    if (QStandardPaths::findExecutable("gdbus").isEmpty())
        GTEST_SKIP() << "gdbus (libglib2.0-bin) is missing";
    DesktopSession session;
    auto app = session.start(builtApp(), {"--headless"}); // the real server
    // The pairing code line is the sign that the server is up; the properties read next depend on
    // it.
    ASSERT_FALSE(app->waitForLine([](const QString& l) { return l.startsWith(QStringLiteral("Code d’appairage : ")); }).isEmpty())
        << app->output().toStdString() << app->errors().toStdString();
    Gdbus gdbus(session.environment());

    const Finished all = gdbus.call("org.freedesktop.DBus.Properties.GetAll", {kAppId});
    ASSERT_EQ(all.exitCode, 0) << all.err.toStdString();
    // These are fragments of GVariant text. The empty device list carries its type, "@aa{sv} []",
    // because an empty array alone would not tell it.
    for (const char* expected : {"'State': <'embedded'>", "'StateText': <'Serveur intégré actif'>", "'OpenAtLogin': <false>",
                                 "'Devices': <@aa{sv} []>", "'name': <'echo'>", "'PairingLink': <'parvox://pair?u="})
        EXPECT_TRUE(all.out.contains(QString::fromUtf8(expected))) << expected << "\n" << all.out.toStdString();

    // The monitor has to be listening before the first action, since a signal sent earlier is not
    // delivered to it later. Hence the wait for its "Monitoring" line.
    QProcess monitor;
    monitor.setProcessEnvironment(session.environment());
    monitor.start("gdbus", {"monitor", "--session", "--dest", kAppId, "--object-path", kAppPath});
    ASSERT_TRUE(monitor.waitForStarted());
    QString heard;
    waitUntil([&] { heard += QString::fromUtf8(monitor.readAllStandardOutput()); return heard.contains("Monitoring"); }, 5000);

    // The old code is read before the call, then the property is polled until it differs, because
    // the reply to NewPairing may come before the new code does.
    const QString code = gdbus.get("PairingCode");
    EXPECT_EQ(gdbus.call(kAppId + ".NewPairing").exitCode, 0);
    EXPECT_TRUE(waitUntil([&] { return gdbus.get("PairingCode") != code; }, 10000)) << "a new code each time";

    EXPECT_EQ(gdbus.call(kAppId + ".SetChannel", {"echo", "true"}).exitCode, 0);
    EXPECT_TRUE(waitUntil([&] { return gdbus.get("Channels").contains("'target': <'echo'>"); }, 10000)) << gdbus.get("Channels").toStdString();

    // A refused action must reach the caller as a D-Bus error carrying the French text, not as a
    // silent success.
    const Finished unknown = gdbus.call(kAppId + ".Revoke", {"nope"});
    EXPECT_NE(unknown.exitCode, 0);
    EXPECT_TRUE(unknown.err.contains(QStringLiteral("Appareil inconnu : nope"))) << unknown.err.toStdString();

    // The model's rule, word for word as the headless command says it; no channel is made.
    const Finished noBot = gdbus.call(kAppId + ".SetChannel", {"nosuchbot", "true"});
    EXPECT_NE(noBot.exitCode, 0);
    EXPECT_TRUE(noBot.err.contains(QString::fromUtf8("Bot inconnu : nosuchbot (voir la liste des bots)"))) << noBot.err.toStdString();
    // The same request through standard input must give the same wording on the app's standard
    // error.
    app->write("channel nosuchbot on\n");
    EXPECT_TRUE(waitUntil([&] { return app->errors().contains(QString::fromUtf8("Bot inconnu : nosuchbot (voir la liste des bots)")); }, 10000))
        << app->errors().toStdString();
    // Enabling echo again must leave a single 'target' entry; the count would also reveal a
    // channel made for nosuchbot.
    EXPECT_EQ(gdbus.call(kAppId + ".SetChannel", {"echo", "true"}).exitCode, 0);
    EXPECT_EQ(gdbus.get("Channels").count("'target'"), 1) << "a repeated call makes no second channel";

    // The toggle starts from false, as GetAll showed, so one call gives true and must create the
    // autostart entry. That file lands under the session's temporary HOME, not the caller's.
    EXPECT_EQ(gdbus.call(kAppId + ".ToggleOpenAtLogin").exitCode, 0);
    EXPECT_EQ(gdbus.get("OpenAtLogin"), "(<true>,)");
    EXPECT_TRUE(QFile::exists(session.home() + "/.config/autostart/parvox-lead.desktop"));
    EXPECT_EQ(gdbus.call(kAppId + ".Refresh").exitCode, 0);

    // The text in heard has been growing since the monitor started, so the signals may have come
    // at any time and in any order; only their presence is checked.
    EXPECT_TRUE(waitUntil([&] {
        heard += QString::fromUtf8(monitor.readAllStandardOutput());
        return heard.contains("PropertiesChanged") && heard.contains("'OpenAtLogin': <true>") && heard.contains("'PairingCode'")
            && heard.contains("'Channels'");
    }, 10000)) << heard.toStdString();

    EXPECT_EQ(gdbus.call(kAppId + ".Quit").exitCode, 0);
    ASSERT_TRUE(app->waitForExit());
    EXPECT_EQ(app->process().exitCode(), 0);
    // gdbus monitor runs until it is stopped, so it is killed and then waited for.
    monitor.kill();
    monitor.waitForFinished();
}

// Runs the service inside the test process, with one connection publishing the object and another
// calling it, so the activation callback can be counted directly.
TEST(DBusTest, ActivateShowsTheWindowAndActionsAreRefused)
{
    DesktopSession session;
    ParvoxLead::MacModel::Options options;
    options.environment = session.environment();
    options.autoStart = false;
    // The model shares the test's process, so its way of ending the application is replaced by an
    // empty function.
    options.terminateApplication = [] {};
    ParvoxLead::MacModel model(options);
    int activations = 0;
    ParvoxLead::DBusService service(model, [&] { ++activations; });
    BusClient app(session.busAddress(), "dbus-test-app");
    ASSERT_TRUE(service.publish(app.bus()));
    BusClient client(session.busAddress(), "dbus-test-client");

    // Plain messages: an interface object would introspect synchronously, and the service answers
    // on this same thread.
    const auto call = [&](const QString& method, const QVariantList& arguments) {
        // The call goes to the connection's unique name rather than to kAppId, so it reaches this
        // object whoever owns the well-known name.
        QDBusMessage message = QDBusMessage::createMethodCall(app.bus().baseService(), kAppPath,
                                                              "org.freedesktop.Application", method);
        message.setArguments(arguments);
        // asyncCall returns at once; a blocking call would hold the very thread that has to
        // produce the answer.
        return client.bus().asyncCall(message);
    };
    QDBusPendingCall activate = call("Activate", {QVariantMap{}});
    ASSERT_TRUE(waitUntil([&] { return activate.isFinished(); }));
    EXPECT_FALSE(activate.isError()) << activate.error().message().toStdString();
    EXPECT_EQ(activations, 1);

    // The arguments follow the standard signature: action name, a list of variants, and a map of
    // platform data. fromValue keeps the empty list as one argument.
    QDBusPendingCall action = call("ActivateAction", {QString("nope"), QVariant::fromValue(QVariantList{}), QVariantMap{}});
    ASSERT_TRUE(waitUntil([&] { return action.isFinished(); }));
    EXPECT_EQ(action.error().name(), "org.freedesktop.DBus.Error.NotSupported") << action.error().message().toStdString();
    // Still one: the refused action must not show the window as a side effect.
    EXPECT_EQ(activations, 1);
}

} // namespace
