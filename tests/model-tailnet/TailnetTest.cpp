/*
 * Checks how Tailnet turns three calls of the tailscale tool into a public address or a French
 * error message. A fake tool, a shell script written by installFake, logs its command line and
 * then runs the snippet a Behaviour gives for that call. Tailnet asks for the status, then for
 * what is already served, then asks to serve the port, and stops early when an answer rules out
 * going on. RecordingRunner starts the fake as a real process and notes the time limits, while
 * calls() and programs() read the log back. The log is appended to, so a test that runs several
 * cases has to remove it in between.
 */
#include "model/Tailnet.h"

#include "model/ProcessToolRunner.h"

#include "RunTask.h"
#include "TestEnvironment.h"

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>

using namespace ParvoxLead;
using ParvoxTest::fixturePath;
using ParvoxTest::runTask;

namespace {

// The tests tell one failure from another by these exact texts, so a change of wording in Tailnet
// has to be made here too.
const QString notInstalled = QStringLiteral(
    "Tailscale n’est pas installé sur ce Mac : installez-le pour joindre l’iPhone hors de chez vous.");
const QString notConnected = QStringLiteral("Tailscale n’est pas connecté sur ce Mac.");
const QString portTaken =
    QStringLiteral("Le port 8443 de Tailscale sert déjà autre chose : renseignez PARVOX_PUBLIC_URL.");
const QString serveFailed = QStringLiteral("tailscale serve a échoué : activez HTTPS dans la console Tailscale.");

// Gives a shell command without a final newline, so callers that add a second command start it
// with a line break. The single quotes keep a path with spaces in one piece.
QByteArray catFixture(const char* name)
{
    return "cat '" + fixturePath(QStringLiteral("tailscale/") + QLatin1String(name)).toUtf8() + "'";
}

// What the real tool prints when serve succeeds.
const QByteArray serveSucceeds = "printf 'Available within your tailnet:\\n\\nhttps://desk.tail1234.ts.net:8443/\\n'";

// Shell snippets for the three command lines the fake answers.
struct Behaviour {
    // The defaults describe a run that succeeds: a connected machine, nothing served yet, and a
    // serve that works. A test changes just the answer it is about.
    QByteArray status = catFixture("status.json");
    QByteArray serveStatus = catFixture("serve-status-empty-new.json");
    QByteArray serve = serveSucceeds;
};

// Argument vectors without the program path, in the form calls() returns them.
const QStringList statusCall{QStringLiteral("status"), QStringLiteral("--json")};
const QStringList serveStatusCall{QStringLiteral("serve"), QStringLiteral("status"), QStringLiteral("--json")};

QStringList serveCall(int port)
{
    return {QStringLiteral("serve"), QStringLiteral("--bg"), QStringLiteral("--https=8443"),
            QStringLiteral("http://127.0.0.1:%1").arg(port)};
}

// Passes calls through to the real runner and keeps the limit each was given.
class RecordingRunner : public ToolRunner {
public:
    QCoro::Task<std::optional<QByteArray>> run(QString program, QStringList arguments, int timeoutMs) override
    {
        // Noted before the call is made, so a call that fails or is killed at its limit is
        // recorded as well.
        timeouts.append(timeoutMs);
        co_return co_await inner.run(std::move(program), std::move(arguments), timeoutMs);
    }

    ProcessToolRunner inner;
    QList<int> timeouts;
};

// The log in dir links the two sides of this fixture: the fake writes it from its own process, and
// the test reads it after the task has ended. A log that does not exist means that no fake was
// run.
class TailnetTest : public ::testing::Test {
protected:
    // A fake tailscale at path that appends its program path and argument vector to the call log.
    QString installFake(const QString& path, const Behaviour& behaviour = {})
    {
        QFileInfo info(path);
        // One call makes one log line, with the byte 037 (0x1f) after each item, so arguments with
        // spaces stay whole: path, status and --json give three items and three separators. The
        // line is written before the case statement, which is why a call that fails or hangs is
        // still logged. The first two patterns match the joined arguments exactly, the third
        // accepts whatever address follows, and an unexpected command line exits with 64, which
        // the runner reports as a failure.
        const QByteArray body = "log='" + logPath().toUtf8() + "'\n"
            "printf '%s\\037' \"$0\" \"$@\" >> \"$log\"\n"
            "printf '\\n' >> \"$log\"\n"
            "case \"$*\" in\n"
            "'status --json')\n" + behaviour.status + "\n;;\n"
            "'serve status --json')\n" + behaviour.serveStatus + "\n;;\n"
            "'serve --bg --https=8443 '*)\n" + behaviour.serve + "\n;;\n"
            "*) exit 64 ;;\n"
            "esac\n";
        return ParvoxTest::writeScript(info.absolutePath(), info.fileName(), body);
    }

    QString logPath() const { return dir.path() + QStringLiteral("/calls"); }

    // Each call's argument vector, in order; the program path is checked through programs().
    QList<QStringList> calls() const
    {
        QList<QStringList> result;
        // Taken by value, since the program path at the front is removed from the copy.
        for (QStringList call : rawCalls()) {
            call.removeFirst();
            result.append(call);
        }
        return result;
    }

    // The script logs $0, the path it was started by, which shows which of several installed fakes
    // was chosen.
    QStringList programs() const
    {
        QStringList result;
        for (const QStringList& call : rawCalls())
            result.append(call.first());
        return result;
    }

    Tailnet::Result expose(const QStringList& candidates, int port = 8787, QString publicURL = {})
    {
        // The Tailnet must outlive the coroutine that expose starts, and it does, because runTask
        // returns after the task has finished. The runner belongs to the fixture, so its recorded
        // limits add up over several calls.
        Tailnet tailnet(runner, candidates);
        return runTask(tailnet.expose(std::move(publicURL), port), 20000);
    }

    QTemporaryDir dir;
    RecordingRunner runner;

private:
    QList<QStringList> rawCalls() const
    {
        QList<QStringList> result;
        QFile file(logPath());
        if (!file.open(QIODevice::ReadOnly))
            return result;
        // The newline that ends the last call leaves an empty piece behind, which is skipped. An
        // argument must not hold a newline or the byte 0x1f itself, or it would be read as two.
        for (const QByteArray& line : file.readAll().split('\n')) {
            if (line.isEmpty())
                continue;
            QStringList call = QString::fromUtf8(line).split(QChar(0x1f));
            call.removeLast(); // after the last separator
            result.append(call);
        }
        return result;
    }
};

TEST_F(TailnetTest, PublishesThePortAndBuildsTheAddressFromTheDnsName)
{
    const QString tool = installFake(dir.path() + QStringLiteral("/tailscale"));
    const Tailnet::Result result = expose({tool});

    // The fixture's DNS name ends with a dot, which the address drops.
    EXPECT_EQ(result.url, QStringLiteral("https://desk.tail1234.ts.net:8443"));
    EXPECT_EQ(result.error, std::nullopt);
    EXPECT_EQ(calls(), (QList<QStringList>{statusCall, serveStatusCall, serveCall(8787)}));
    EXPECT_EQ(programs(), QStringList(3, tool));
    // The default limits: 10 s for each of the two questions and 30 s for the serve call.
    EXPECT_EQ(runner.timeouts, (QList<int>{10000, 10000, 30000}));
}

TEST_F(TailnetTest, ReadsTheOutputsOfEachCommandLine)
{
    struct Case {
        const char* name;
        Behaviour behaviour;
        int port;
        std::optional<QString> url;
        std::optional<QString> error;
        // How far expose got: 1 means the status ruled out going on, 2 that port 8443 was found
        // taken, 3 that serve was run.
        int callCount;
    };
    // Starts from the succeeding defaults and applies one change, so a case shows just what
    // differs.
    auto with = [](auto change) {
        Behaviour b;
        change(b);
        return b;
    };
    // Valid JSON followed by 1 MiB of spaces, which JSON allows at the end. The answer has to be
    // read in full, beyond what a pipe holds, and still parse.
    const QByteArray bigStatus = catFixture("status.json") + "\nhead -c 1048576 /dev/zero | tr '\\0' ' '";
    // The served port must match in full: with 8787 served, port 878 is refused although its
    // digits begin the same way, while 8787 itself goes on to serve. Bytes that are not UTF-8 do
    // not hide a mapping of 8443 to another port. A serve status that exits 1 is ignored even
    // though it printed :8443, and the serve call then decides. In the status, a name of dots and
    // text such as ..mac.ts.net.. loses the dots at both ends and keeps the inner ones.
    const Case cases[] = {
        {"status fails", with([](Behaviour& b) { b.status = "exit 1"; }), 8787, {}, notConnected, 1},
        {"status prints JSON then exits 1", with([](Behaviour& b) { b.status = catFixture("status.json") + "\nexit 1"; }),
         8787, {}, notConnected, 1},
        {"status is not JSON", with([](Behaviour& b) { b.status = "echo 'Tailscale is stopped.'"; }), 8787, {},
         notConnected, 1},
        {"status is empty", with([](Behaviour& b) { b.status = "true"; }), 8787, {}, notConnected, 1},
        {"no Self", with([](Behaviour& b) { b.status = "printf '{\"BackendState\":\"NeedsLogin\"}'"; }), 8787, {},
         notConnected, 1},
        {"Self is null", with([](Behaviour& b) { b.status = "printf '{\"Self\":null}'"; }), 8787, {}, notConnected, 1},
        {"no DNSName", with([](Behaviour& b) { b.status = "printf '{\"Self\":{\"HostName\":\"desk\"}}'"; }), 8787, {},
         notConnected, 1},
        {"DNSName is a number", with([](Behaviour& b) { b.status = "printf '{\"Self\":{\"DNSName\":42}}'"; }), 8787, {},
         notConnected, 1},
        {"DNSName is empty", with([](Behaviour& b) { b.status = "printf '{\"Self\":{\"DNSName\":\"\"}}'"; }), 8787, {},
         notConnected, 1},
        {"dots on both sides", with([](Behaviour& b) { b.status = "printf '{\"Self\":{\"DNSName\":\"..mac.ts.net..\"}}'"; }),
         8787, QStringLiteral("https://mac.ts.net:8443"), {}, 3},
        {"1 MiB status", with([&](Behaviour& b) { b.status = bigStatus; }), 8787,
         QStringLiteral("https://desk.tail1234.ts.net:8443"), {}, 3},
        {"8443 served to another port", with([](Behaviour& b) { b.serveStatus = catFixture("serve-status-other-port.json"); }),
         8787, {}, portTaken, 2},
        {"8443 served to a longer port", with([](Behaviour& b) { b.serveStatus = catFixture("serve-status-this-port.json"); }),
         878, {}, portTaken, 2},
        {"8443 already served to this port",
         with([](Behaviour& b) { b.serveStatus = catFixture("serve-status-this-port.json"); }), 8787,
         QStringLiteral("https://desk.tail1234.ts.net:8443"), {}, 3},
        {"8443 served to this other port", with([](Behaviour& b) { b.serveStatus = catFixture("serve-status-other-port.json"); }),
         3000, QStringLiteral("https://desk.tail1234.ts.net:8443"), {}, 3},
        {"only 443 served", with([](Behaviour& b) { b.serveStatus = catFixture("serve-status-other-https-port.json"); }),
         8787, QStringLiteral("https://desk.tail1234.ts.net:8443"), {}, 3},
        {"older tool serves nothing", with([](Behaviour& b) { b.serveStatus = catFixture("serve-status-empty-old.json"); }),
         8787, QStringLiteral("https://desk.tail1234.ts.net:8443"), {}, 3},
        {"serve status fails", with([](Behaviour& b) { b.serveStatus = "printf ':8443'\nexit 1"; }), 8787,
         QStringLiteral("https://desk.tail1234.ts.net:8443"), {}, 3},
        {"invalid UTF-8 before another port",
         with([](Behaviour& b) { b.serveStatus = "printf '{\"\\377\\376\":{\"d:8443\":\"http://127.0.0.1:3000\"}}'"; }),
         8787, {}, portTaken, 2},
        {"serve fails", with([](Behaviour& b) { b.serve = "echo 'Access denied: serve config denied'\nexit 1"; }), 8787, {},
         serveFailed, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The fake appends to its log, so the previous case's calls would otherwise be counted
        // here.
        QFile::remove(logPath());
        const QString tool = installFake(dir.path() + QStringLiteral("/tailscale"), c.behaviour);
        const Tailnet::Result result = expose({tool}, c.port);
        EXPECT_EQ(result.url, c.url);
        EXPECT_EQ(result.error, c.error);
        // Takes the first calls of the full sequence: a count of 2 expects status and serve
        // status, and fails if serve was run after all.
        const QList<QStringList> expected = QList<QStringList>{statusCall, serveStatusCall, serveCall(c.port)}.first(c.callCount);
        EXPECT_EQ(calls(), expected);
    }
}

TEST_F(TailnetTest, LooksForTheToolInOrderAndRunsTheFirstExecutableFile)
{
    const QString base = dir.path();
    // A directory normally carries execute permission too, so a check of that permission alone
    // would stop at this candidate.
    QDir().mkpath(base + QStringLiteral("/opt/homebrew/bin/tailscale")); // a directory, not a file
    QDir().mkpath(base + QStringLiteral("/usr/local/bin"));
    QFile plain(base + QStringLiteral("/usr/local/bin/tailscale")); // a file without the right to run it
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.write("#!/bin/sh\nexit 0\n");
    plain.close();
    const QString bundled = installFake(base + QStringLiteral("/Applications/Tailscale.app/Contents/MacOS/Tailscale"));
    // This fake works as well and writes to the same log, so a wrong choice would show up in
    // programs().
    const QString later = installFake(base + QStringLiteral("/usr/bin/tailscale"));

    const Tailnet::Result result = expose({base + QStringLiteral("/opt/homebrew/bin/tailscale"), plain.fileName(),
                                           bundled, later});
    EXPECT_EQ(result.url, QStringLiteral("https://desk.tail1234.ts.net:8443"));
    EXPECT_EQ(programs(), QStringList(3, bundled));
}

TEST_F(TailnetTest, NoToolFoundIsReportedWithoutRunningAnything)
{
    const Tailnet::Result result =
        expose({dir.path() + QStringLiteral("/missing/tailscale"), dir.path() + QStringLiteral("/none")});
    EXPECT_EQ(result.url, std::nullopt);
    EXPECT_EQ(result.error, notInstalled);
    // With no fake installed there can be no log, so the runner's own record shows that nothing
    // was started.
    EXPECT_TRUE(runner.timeouts.isEmpty());
}

TEST_F(TailnetTest, AConfiguredPublicAddressRunsNoTool)
{
    // A working fake is in place, so the missing log proves that the tool was left alone and not
    // merely absent. The result holds neither an address nor an error.
    installFake(dir.path() + QStringLiteral("/tailscale"));
    const Tailnet::Result result =
        expose({dir.path() + QStringLiteral("/tailscale")}, 8787, QStringLiteral("https://parvox.example.com"));
    EXPECT_EQ(result.url, std::nullopt);
    EXPECT_EQ(result.error, std::nullopt);
    EXPECT_FALSE(QFile::exists(logPath()));
}

TEST_F(TailnetTest, AServeThatNeverReturnsIsKilledAtItsTimeOut)
{
    // The real tool waits for ever when HTTPS is not enabled on the tailnet.
    const QString pidFile = dir.path() + QStringLiteral("/serve.pid");
    Behaviour hangs;
    // exec lets sleep take over the shell's process id, so the id in the file is that of the
    // process that hangs, and killing it leaves no child behind.
    hangs.serve = "echo 'Serve is not enabled on your tailnet.'\necho $$ > '" + pidFile.toUtf8() + "'\nexec sleep 60";
    const QString tool = installFake(dir.path() + QStringLiteral("/tailscale"), hangs);

    Tailnet tailnet(runner, {tool});
    // Both limits are far below the 60 s sleep and the 20 s given to runTask, so the result can
    // come in time just by a time-out.
    tailnet.setTimeouts(5000, 300);
    const Tailnet::Result result = runTask(tailnet.expose({}, 8787), 20000);

    EXPECT_EQ(result.url, std::nullopt);
    EXPECT_EQ(result.error, serveFailed);
    EXPECT_EQ(calls(), (QList<QStringList>{statusCall, serveStatusCall, serveCall(8787)}));
    QFile pid(pidFile);
    ASSERT_TRUE(pid.open(QIODevice::ReadOnly));
    const pid_t servePid = pid.readAll().trimmed().toInt();
    // An empty file would read as 0, and kill with id 0 would ask about the test's own process
    // group.
    ASSERT_GT(servePid, 0);
    EXPECT_TRUE(::kill(servePid, 0) == -1 && errno == ESRCH) << "the hanging serve is still running";
}

TEST_F(TailnetTest, DefaultCandidatesAreTheUsualPlacesInOrder)
{
    // The order matters, because expose takes the first candidate that is an executable file.
    EXPECT_EQ(Tailnet::defaultCandidates(),
              (QStringList{QStringLiteral("/opt/homebrew/bin/tailscale"), QStringLiteral("/usr/local/bin/tailscale"),
                           QStringLiteral("/Applications/Tailscale.app/Contents/MacOS/Tailscale"),
                           QStringLiteral("/usr/bin/tailscale"), QStringLiteral("/snap/bin/tailscale")}));
}

} // namespace
