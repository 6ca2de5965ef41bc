/*
 * Runs ProcessToolRunner on small shell scripts and checks what it hands back: the tool's standard
 * output, or nullopt on failure. A test writes a script into the fixture's temporary directory,
 * starts it through the runner and waits for the result in runTask, which has a limit of its own.
 * Where a side effect matters, the script leaves a file, such as its process id, that the test
 * inspects once the task has ended.
 */
#include "model/ProcessToolRunner.h"

#include "RunTask.h"
#include "TestEnvironment.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>

using namespace ParvoxLead;
using ParvoxTest::runTask;
using ParvoxTest::writeScript;

namespace {

// True once no process has this id any more (killed and reaped).
bool processGone(const QString& pidFile)
{
    QFile file(pidFile);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const pid_t pid = file.readAll().trimmed().toInt();
    // An empty or unreadable number becomes 0 and gives false; kill(0, 0) would address the
    // caller's own process group. Signal 0 sends nothing and just asks whether the id exists,
    // which a zombie's still does.
    return pid > 0 && ::kill(pid, 0) == -1 && errno == ESRCH;
}

class ProcessToolRunnerTest : public ::testing::Test {
protected:
    std::optional<QByteArray> run(const QString& program, QStringList arguments = {}, int timeoutMs = 10000)
    {
        return runTask(runner.run(program, std::move(arguments), timeoutMs), 20000);
    }

    QTemporaryDir dir;
    ProcessToolRunner runner;
};

TEST_F(ProcessToolRunnerTest, DeliversStandardOutputOnlyWhenTheToolSucceeds)
{
    struct Case {
        const char* name;
        QByteArray body;
        std::optional<QByteArray> expected;
    };
    const Case cases[] = {
        {"output", "printf 'out'\necho 'noise' >&2\n", QByteArray("out")},
        {"empty output", "exit 0\n", QByteArray("")},
        {"exit 1 after printing", "printf '{\"Self\":{}}'\nexit 1\n", std::nullopt},
        {"killed by a signal", "printf 'partial'\nkill -9 $$\n", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString tool = writeScript(dir.path(), QStringLiteral("tool"), c.body);
        const std::optional<QByteArray> out = run(tool);
        // A tool that prints nothing and exits 0 gives an engaged, empty value, so presence is
        // compared before content.
        EXPECT_EQ(out.has_value(), c.expected.has_value());
        if (out && c.expected) {
            EXPECT_EQ(*out, *c.expected);
        }
    }
}

TEST_F(ProcessToolRunnerTest, ANegativeTimeOutSetsNoLimit)
{
    // The sleep gives a runner that took -1 for a limit already past the time to kill the tool
    // before it prints.
    const QString tool = writeScript(dir.path(), QStringLiteral("tool"), "sleep 0.2\nprintf 'late'\n");
    EXPECT_EQ(run(tool, {}, -1), QByteArray("late"));
}

TEST_F(ProcessToolRunnerTest, AProgramThatCannotStartFailsAtOnce)
{
    // Created without execute permission, so starting it fails although the file exists and holds
    // a valid script.
    QFile notExecutable(dir.path() + QStringLiteral("/plain"));
    ASSERT_TRUE(notExecutable.open(QIODevice::WriteOnly));
    notExecutable.write("#!/bin/sh\necho hi\n");
    notExecutable.close();

    // The time-out is far longer than the watchdog: only an immediate failure passes.
    for (const QString& program : {dir.path() + QStringLiteral("/missing"), notExecutable.fileName(), dir.path()}) {
        SCOPED_TRACE(program.toStdString());
        EXPECT_EQ(runTask(runner.run(program, {}, 600000), 5000), std::nullopt);
    }
}

TEST_F(ProcessToolRunnerTest, PassesArgumentsVerbatimWithoutAShell)
{
    // The shell's printf reuses its format for each argument, so every argument gets its own
    // brackets; a split "two words" would show as [two][words]. Had a shell expanded the second
    // argument, touch would have created the marker file.
    const QString tool = writeScript(dir.path(), QStringLiteral("tool"), "printf '[%s]' \"$@\"\n");
    const QString marker = dir.path() + QStringLiteral("/touched");
    const QStringList arguments{QStringLiteral("two words"), QStringLiteral("$(touch %1)").arg(marker),
                                QStringLiteral("'quoted\""), QStringLiteral("a;b|c")};
    const std::optional<QByteArray> out = run(tool, arguments);
    ASSERT_TRUE(out);
    EXPECT_EQ(QString::fromUtf8(*out),
              QStringLiteral("[two words][$(touch %1)]['quoted\"][a;b|c]").arg(marker));
    EXPECT_FALSE(QFile::exists(marker));
}

TEST_F(ProcessToolRunnerTest, InheritsTheEnvironment)
{
    ParvoxTest::TempHome home;
    home.setEnv("PARVOX_RUNNER_PROBE", QByteArray("inherited value"));
    const QString tool = writeScript(dir.path(), QStringLiteral("tool"), "printf '%s' \"$PARVOX_RUNNER_PROBE\"\n");
    EXPECT_EQ(run(tool), QByteArray("inherited value"));
}

TEST_F(ProcessToolRunnerTest, ReadsALargeOutputWhileTheToolRunsWithoutBlockingTheLoop)
{
    // 1 MiB is far more than a pipe holds: a runner that read only at exit would never see it end.
    QByteArray big(1 << 20, 'x');
    // Marks the start of each 4096-byte block with a letter, a to z and round again, so blocks
    // lost or swapped change the content.
    for (int i = 0; i < big.size(); i += 4096)
        big[i] = char('a' + (i / 4096) % 26);
    const QString bigFile = dir.path() + QStringLiteral("/big");
    QFile file(bigFile);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(big);
    file.close();
    const QString tool = writeScript(dir.path(), QStringLiteral("tool"),
                                     QStringLiteral("cat '%1'\nsleep 0.5\n").arg(bigFile).toUtf8());

    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&ticks] { ++ticks; });
    ticker.start(10);
    const std::optional<QByteArray> out = run(tool);
    ticker.stop();

    ASSERT_TRUE(out);
    EXPECT_EQ(out->size(), big.size());
    EXPECT_TRUE(*out == big);
    // The 0.5 s sleep alone leaves room for about 50 ticks of 10 ms; asking for 5 tolerates a slow
    // machine.
    EXPECT_GE(ticks, 5) << "the event loop was blocked while the tool ran";
}

TEST_F(ProcessToolRunnerTest, ATimeOutKillsTheToolAndDeliversNothing)
{
    const QString pidFile = dir.path() + QStringLiteral("/pid");
    // exec keeps the shell's process id, so the id in the file is that of the sleep itself. The
    // text printed before the time-out must not come back as a result.
    const QString tool = writeScript(dir.path(), QStringLiteral("tool"),
                                     QStringLiteral("echo $$ > '%1'\nprintf 'started'\nexec sleep 60\n")
                                         .arg(pidFile)
                                         .toUtf8());
    EXPECT_EQ(runTask(runner.run(tool, {}, 300), 10000), std::nullopt);
    EXPECT_TRUE(processGone(pidFile));
}

} // namespace
