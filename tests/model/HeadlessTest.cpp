// The built parvox-lead run headless as a user would: from a bundle of fakes, and from the build
// tree with the real bundled server.

#include "FakeBundle.h"

#include "RunTask.h"
#include "TestEnvironment.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <csignal>
#include <gtest/gtest.h>

using ParvoxTest::FakeBundle;

namespace {

QString builtApp()
{
    return qEnvironmentVariable("PARVOX_BUILD_DIR") + "/bin/parvox-lead";
}

// Runs the real program as a child process and judges it from outside: its output, its exit code,
// and whether its server answers over HTTP. Each test has a home of its own and a port that was
// free, so that a server already running is not taken for the one under test.
class HeadlessTest : public ::testing::Test {
protected:
    QProcessEnvironment environment()
    {
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        // The settings of whoever runs the tests are removed, then replaced below. keys() returns
        // a list of its own, so removing entries does not upset the loop.
        for (const QString& key : e.keys()) {
            if (key.startsWith("PARVOX_") || key.startsWith("XDG_"))
                e.remove(key);
        }
        e.insert("HOME", home.path());
        e.insert("PARVOX_PORT", QString::number(port));
        e.insert("PARVOX_ENV_FILE", home.path() + "/none.env");
        e.insert("PARVOX_PUBLIC_URL", "https://desk.tail1234.ts.net:8443");
        e.insert("PARVOX_CONTROL_TOKEN", "do-not-print-me");
        e.insert("PARVOX_DATA_DIR", home.path() + "/server-data");
        return e;
    }

    void start(const QString& program, QStringList arguments)
    {
        app.setProgram(program);
        app.setArguments(arguments);
        app.setProcessEnvironment(environment());
        app.start();
        // In a helper ASSERT leaves the helper alone: after a failed start the test goes on, and
        // its first wait for a line comes back empty.
        ASSERT_TRUE(app.waitForStarted());
    }

    // Reads output until a line satisfies pred; returns that line.
    QString waitForLine(const std::function<bool(const QString&)>& pred, int ms = 20000)
    {
        QString found;
        ParvoxTest::waitUntil([&] {
            // Output is kept and scanned from the beginning each time, so a line printed before
            // the call is found too, and later checks of `output` see all that was read so far. A
            // timeout returns an empty string.
            output += QString::fromUtf8(app.readAllStandardOutput());
            for (const QString& line : output.split('\n')) {
                if (pred(line)) {
                    found = line;
                    return true;
                }
            }
            return false;
        }, ms);
        return found;
    }

    bool answers()
    {
        QNetworkRequest request(QUrl(QString("http://127.0.0.1:%1/health").arg(port)));
        request.setTransferTimeout(500);
        std::unique_ptr<QNetworkReply> reply(network.get(request));
        ParvoxTest::waitUntil([&] { return reply->isFinished(); }, 2000);
        // Without an HTTP answer the status attribute is missing and reads as 0, so a refused
        // connection or a timeout counts as no.
        return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200;
    }

    void TearDown() override
    {
        // An ASSERT that failed midway can leave the program running; it has to be gone before the
        // QProcess is destroyed.
        if (app.state() != QProcess::NotRunning) {
            app.kill();
            app.waitForFinished();
        }
    }

    ParvoxTest::TempHome home;
    quint16 port = FakeBundle::freePort();
    QProcess app;
    QString output;
    QNetworkAccessManager network;
};

} // namespace

TEST_F(HeadlessTest, JsonLinesHoldTheModelAndQuitStopsTheServer)
{
    FakeBundle bundle;
    start(bundle.install(builtApp()), {"--headless", "--json"});
    // Waits for one line that has both the embedded state and a pairing code. A line read halfway
    // does not parse and is looked at again with more output.
    const QString line = waitForLine([](const QString& l) {
        const QJsonObject o = QJsonDocument::fromJson(l.toUtf8()).object();
        return o.value("state").toObject().value("case") == "embedded" && o.value("pairing").isObject();
    });
    ASSERT_FALSE(line.isEmpty()) << output.toStdString();
    const QJsonObject o = QJsonDocument::fromJson(line.toUtf8()).object();
    EXPECT_EQ(o.value("pairing").toObject().value("code").toString(), "FAKE42");
    // contains() is true for a null value as well: a key must be there even when it has nothing to
    // say.
    for (const char* key : {"devices", "channels", "bots", "botsError", "error", "openAtLogin", "tailnetURL"})
        EXPECT_TRUE(o.contains(key)) << key;
    EXPECT_FALSE(o.contains("env"));
    EXPECT_FALSE(output.contains("do-not-print-me"));

    app.closeWriteChannel(); // the end of input is not a quit
    // The condition never holds, so this is half a second in which a wrong quit would show.
    ParvoxTest::waitUntil([] { return false; }, 500);
    EXPECT_EQ(app.state(), QProcess::Running);
}

TEST_F(HeadlessTest, QuitLineEndsAppAndServer)
{
    FakeBundle bundle;
    start(bundle.install(builtApp()), {"--headless", "--json"});
    ASSERT_FALSE(waitForLine([](const QString& l) { return l.contains("\"embedded\""); }).isEmpty()) << output.toStdString();
    // The unknown line goes first: it must be reported without keeping the `quit` behind it from
    // being read.
    app.write("bogus\nquit\n");
    ASSERT_TRUE(app.waitForFinished(10000));
    EXPECT_EQ(app.exitCode(), 0);
    EXPECT_TRUE(QString::fromUtf8(app.readAllStandardError()).contains("Commande inconnue"));
    EXPECT_TRUE(ParvoxTest::waitUntil([&] { return bundle.terminations() == 1; }));
}

TEST_F(HeadlessTest, RealBundledServerGivesAPairingLinkAndQR)
{
    start(builtApp(), {"--headless"});
    ASSERT_FALSE(waitForLine([](const QString& l) { return l == QStringLiteral("État du serveur : Serveur intégré actif"); }).isEmpty())
        << output.toStdString();
    const QString link = waitForLine([](const QString& l) { return l.startsWith(QStringLiteral("Lien d’appairage : ")); });
    ASSERT_FALSE(link.isEmpty()) << output.toStdString();
    // The public address is one percent-encoded value in the link: `:` becomes %3A and `/` becomes
    // %2F, the colon before the port included.
    EXPECT_TRUE(link.contains("parvox://pair?u=https%3A%2F%2Fdesk.tail1234.ts.net%3A8443&s="));
    EXPECT_TRUE(output.contains(QStringLiteral("Code d’appairage : ")));
    EXPECT_FALSE(waitForLine([](const QString& l) { return l.contains(QChar(0x2588)); }).isEmpty()) << "the QR in half blocks";
    EXPECT_FALSE(output.contains("do-not-print-me"));

    ::kill(pid_t(app.processId()), SIGTERM);
    ASSERT_TRUE(app.waitForFinished(10000));
    EXPECT_TRUE(ParvoxTest::waitUntil([&] { return !answers(); }, 3000)) << "SIGTERM runs quit, which stops the server";
}

TEST_F(HeadlessTest, KilledAppLeavesNoServerBehind)
{
    start(builtApp(), {"--headless"});
    ASSERT_FALSE(waitForLine([](const QString& l) { return l.contains("Serveur intégré actif"); }).isEmpty()) << output.toStdString();
    // Shows that the server was up, without which its silence at the end would prove nothing.
    ASSERT_TRUE(answers());
    app.kill(); // SIGKILL: nothing of the app runs
    app.waitForFinished();
    EXPECT_TRUE(ParvoxTest::waitUntil([&] { return !answers(); }, 3000));
}
