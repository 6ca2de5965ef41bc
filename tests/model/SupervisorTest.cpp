/*
 * Most tests here build a MacModel on a throw-away home and a port of their own, let it launch a
 * fake node from a FakeBundle, and judge it by the server state, by what the child recorded of its
 * launch and by server.log. A test adjusts the options before it builds the model, because the
 * model is made from them, and then runs start() and reads the state. The fixture holds what both
 * sides share: the port, the recording launcher and the count of application terminations. The
 * remaining tests call Supervisor's static functions on plain temporary directories, with no
 * server at all.
 */
#include "FakeBundle.h"
#include "ModelFixtures.h"

#include "model/MacModel.h"
#include "model/Supervisor.h"

#include "FakeHttpServer.h"
#include "RecordingLauncher.h"
#include "RunTask.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QTemporaryDir>
#include <csignal>
#include <gtest/gtest.h>

using namespace ParvoxLead;
using ParvoxTest::FakeBundle;

namespace {

// Returns what follows the prefix in the first line that has it. The prefix has to include the
// equals sign: "env:PATH=" cannot match a longer variable name that merely begins with PATH.
QString value(const QStringList& launch, const QString& prefix)
{
    for (const QString& line : launch) {
        if (line.startsWith(prefix))
            return line.mid(prefix.size());
    }
    // Differs from the empty string, which means that the variable is there with no value.
    return QStringLiteral("<absent>");
}

// GoogleTest builds a new fixture for each test, so the home, the port, the launcher and the
// counter start fresh every time.
class SupervisorTest : public ::testing::Test {
protected:
    // The callback captures the fixture, so a model made from these options must not outlive it;
    // the tests keep their models local to the test body.
    MacModel::Options options(const FakeBundle& bundle)
    {
        auto o = ParvoxTest::modelOptions(port, home.path());
        o.resourcesDirectory = bundle.resources();
        o.terminateApplication = [this] { ++terminations; };
        // Shared with the model, so a test can still read which processes were started.
        o.launcher = launcher;
        return o;
    }
    QString logFile() const { return home.stateHome() + "/parvox-lead/server.log"; }
    // A log that cannot be opened reads as empty, so a missing file fails the expectation on its
    // content and nothing else.
    QByteArray log() const
    {
        QFile f(logFile());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    ParvoxTest::TempHome home;
    // Chosen once per test: a server the test itself opens on this port is the one the model will
    // probe.
    quint16 port = FakeBundle::freePort();
    int terminations = 0;
    std::shared_ptr<ParvoxTest::RecordingLauncher> launcher = std::make_shared<ParvoxTest::RecordingLauncher>();
};

} // namespace

// Asks twice about the same directory, before and after main.mjs appears, so that file alone
// explains the different answer.
TEST(SupervisorLaunch, RunsTheOneFileServerWhenTheBuildMadeItElseTheSources)
{
    QTemporaryDir resources;
    QFile node(resources.path() + "/node");
    ASSERT_TRUE(node.open(QIODevice::WriteOnly));
    node.close();
    // An empty file with the owner's execute bit is enough here, since launchFor only describes
    // the launch and nothing is run.
    node.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // The dist directory exists from the start: without main.mjs in it, the sources must still be
    // chosen.
    ASSERT_TRUE(QDir().mkpath(resources.path() + "/server/dist"));
    EXPECT_EQ(Supervisor::launchFor(resources.path())->arguments.last(), "src/main.ts");
    QFile built(resources.path() + "/server/dist/main.mjs");
    ASSERT_TRUE(built.open(QIODevice::WriteOnly));
    built.close();
    const auto launch = Supervisor::launchFor(resources.path());
    EXPECT_EQ(launch->arguments, (QStringList{"--disable-warning=ExperimentalWarning", "dist/main.mjs"}));
    EXPECT_EQ(launch->workingDirectory, resources.path() + "/server");
}

TEST_F(SupervisorTest, LaunchesNodeWithItsEnvironmentAndAppendsToTheLog)
{
    FakeBundle bundle(FakeBundle::Node::serving, QJsonObject{{"ParvoxPushURL", "https://push.example"}});
    auto o = options(bundle);
    // The child must not get this PATH: the one expected below is a fixed list.
    o.environment.insert("PATH", "/inherited/bin");
    o.environment.insert("PARVOX_PUSH_URL", "");
    o.environment.insert("PARVOX_EXTRA", "from-config");
    o.environment.insert("INHERITED_ONLY", "yes");
    {
        MacModel model(o);
        ParvoxTest::runTask(model.start(), 20000);
        EXPECT_EQ(model.state(), ServerState::embedded());
        ASSERT_TRUE(launcher->last());
    }
    const auto launches = bundle.launches();
    ASSERT_EQ(launches.size(), 1);
    const QStringList& launch = launches[0];
    QStringList arguments;
    for (const QString& line : launch) {
        // The prefix is 4 characters long, so "arg:src/main.ts" gives "src/main.ts".
        if (line.startsWith("arg:"))
            arguments << line.mid(4);
    }
    EXPECT_EQ(arguments, (QStringList{"--disable-warning=ExperimentalWarning", "src/main.ts"}));
    // Both sides are made canonical because a temporary directory may be reached through a
    // symbolic link, which a process's own working directory shows resolved.
    EXPECT_EQ(QFileInfo(value(launch, "cwd:")).canonicalFilePath(), QFileInfo(bundle.resources() + "/server").canonicalFilePath());
    EXPECT_EQ(value(launch, "env:PATH="), "/opt/homebrew/bin:/usr/local/bin:/usr/bin:/bin");
    // The model runs inside the test program, so the parent is this very process.
    EXPECT_EQ(value(launch, "env:PARVOX_PARENT_PID="), QString::number(QCoreApplication::applicationPid()));
    EXPECT_EQ(value(launch, "env:PARVOX_PUSH_URL="), "https://push.example") << "an empty value is replaced by Info.json's";
    EXPECT_EQ(value(launch, "env:PARVOX_EXTRA="), "from-config");
    EXPECT_EQ(value(launch, "env:INHERITED_ONLY="), "yes");
    EXPECT_EQ(value(launch, "env:PARVOX_CONTROL_TOKEN="), "test-token");
    // toInt gives 0 for text that is not a number, "<absent>" included, so this one check refuses
    // a missing, a malformed and a zero descriptor.
    EXPECT_NE(value(launch, "env:PARVOX_READY_FD=").toInt(), 0);
    const QString compileCache = value(launch, "env:NODE_COMPILE_CACHE=");
    EXPECT_EQ(compileCache, home.path() + "/.cache/parvox-lead/node-compile-cache");
    // The mask drops Qt's owner digit and keeps the user, group and other digits: 0x7700 becomes
    // 0x0700. Since the comparison is exact, a single group or other bit would fail it.
    EXPECT_EQ(QFileInfo(compileCache).permissions() & 0x0FFF,
              QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser);

    EXPECT_TRUE(log().contains("fake server up"));
    EXPECT_TRUE(log().contains("fake server stderr"));
    // Owner read and write only (the user bits mirror the owner's for our own file).
    EXPECT_EQ(QFileInfo(logFile()).permissions() & 0x0FFF, QFileDevice::ReadUser | QFileDevice::WriteUser);
}

// The ready line ends the wait as soon as the server listens, but never replaces the probe.
TEST_F(SupervisorTest, ReadyLineWakesTheWaitAndTheProbeStillDecides)
{
    struct Case {
        const char* name;
        const char* listenDelayMs; // negative: says ready but never listens
        qint64 probePauseMs;
        ServerState::Case expected;
    };
    const Case cases[] = {
        // A pause this long would outlast the test's deadline: only the line can end it.
        {"ready once listening", "400", 600000, ServerState::Case::embedded},
        {"ready but no answer", "-1", 20, ServerState::Case::stopped},
    };
    // The cases share the fixture's port and home, so each must have quit its model and finished
    // its start task before the next begins.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeBundle bundle;
        auto o = options(bundle);
        o.environment.insert("FAKE_ANNOUNCE", "1");
        o.environment.insert("FAKE_LISTEN_DELAY_MS", c.listenDelayMs);
        // In the first case the server listens after 400 ms while the next probe is 600000 ms
        // away. A model that slept through the pause would miss the 20000 ms deadline below by
        // far.
        o.probePauseMs = c.probePauseMs;
        // Longer than the whole wait, so no restart can bring about the state being looked for.
        o.restartDelayMs = 600000;
        o.lateServerProbeMs = 20;
        MacModel model(o);
        // A server that still runs without answering is waited for past the probes: the state
        // says it does not start meanwhile, and quitting ends the wait.
        QCoro::Task<> start = model.start();
        // Only the kind is compared, so the text shown with a stopped state is left open.
        EXPECT_TRUE(ParvoxTest::waitUntil([&] { return model.state().kind() == c.expected; }, 20000));
        model.quit();
        ParvoxTest::runTask(std::move(start), 20000);
    }
}

TEST_F(SupervisorTest, ConfiguredPushURLWinsOverInfo)
{
    FakeBundle bundle(FakeBundle::Node::serving, QJsonObject{{"ParvoxPushURL", "https://push.example"}});
    auto o = options(bundle);
    o.environment.insert("PARVOX_PUSH_URL", "https://mine.example");
    MacModel model(o);
    ParvoxTest::runTask(model.start(), 20000);
    // value(0) gives an empty list when nothing was launched, which then reads as "<absent>" and
    // fails the comparison without an out-of-range access.
    EXPECT_EQ(value(bundle.launches().value(0), "env:PARVOX_PUSH_URL="), "https://mine.example");
}

// Leaves restartDelayMs at the value options() gives, because that delay is what is measured.
TEST_F(SupervisorTest, RelaunchesFiveSecondsAfterAnExitAndKeepsTheLog)
{
    FakeBundle bundle;
    MacModel model(options(bundle));
    ParvoxTest::runTask(model.start(), 20000);
    ASSERT_EQ(model.state(), ServerState::embedded());
    // Read before the kill, since the launcher's last process is a different one after the
    // relaunch.
    const qint64 firstPid = launcher->last()->processId();
    ::kill(pid_t(firstPid), SIGKILL);

    ASSERT_TRUE(ParvoxTest::waitUntil([&] { return model.state() == ServerState::stopped("Serveur arrêté, relance…"); }));
    // A condition that never holds turns the wait into a pause during which the model keeps
    // running. Two seconds stay well inside the five-second delay.
    ParvoxTest::waitUntil([] { return false; }, 2000);
    EXPECT_EQ(bundle.launches().size(), 1) << "no relaunch before the delay";
    // The limit covers the rest of the delay as well as the start of the second server.
    ASSERT_TRUE(ParvoxTest::waitUntil([&] { return model.state() == ServerState::embedded(); }, 15000));
    EXPECT_EQ(bundle.launches().size(), 2);
    ASSERT_TRUE(launcher->last());
    EXPECT_NE(launcher->last()->processId(), firstPid);
    EXPECT_EQ(log().count("fake server up"), 2) << "each launch appends";
}

TEST_F(SupervisorTest, QuitTerminatesWithoutRestart)
{
    FakeBundle bundle;
    auto o = options(bundle);
    // Short on purpose: a restart wrongly planned after quit would come within the 1000 ms pause
    // below and show as a second launch.
    o.restartDelayMs = 200;
    MacModel model(o);
    ParvoxTest::runTask(model.start(), 20000);
    ASSERT_EQ(model.state(), ServerState::embedded());
    // Taken before quit, because the test has to delete the process itself at the end.
    QProcess* process = launcher->last();
    model.quit();
    // Checked without waiting, so quit() must have called terminateApplication by the time it
    // returns. The child's own end comes later and is waited for.
    EXPECT_EQ(terminations, 1);
    ASSERT_TRUE(ParvoxTest::waitUntil([&] { return bundle.terminations() == 1; }));
    ParvoxTest::waitUntil([] { return false; }, 1000);
    EXPECT_EQ(model.state(), ServerState::embedded()) << "the exit after quit changes nothing";
    EXPECT_EQ(bundle.launches().size(), 1);
    delete process; // quit leaves the handle to the process's own end
}

TEST_F(SupervisorTest, AdoptsAServerAlreadyAnswering)
{
    // Must be listening before start() runs, or the first probe would find nobody and the model
    // would launch its own server.
    ParvoxTest::FakeHttpServer running;
    ASSERT_TRUE(running.listen(port));
    running.route("GET", "/health", ParvoxTest::FakeResponse::json(200, "{}"));
    FakeBundle bundle;
    MacModel model(options(bundle));
    ParvoxTest::runTask(model.start(), 20000);
    EXPECT_EQ(model.state(), ServerState::external());
    EXPECT_TRUE(bundle.launches().isEmpty());
    // The log belongs to a launched server, so adopting one must not even create the file.
    EXPECT_FALSE(QFileInfo::exists(logFile()));
    model.quit();
    // Shows that the external state came from asking the server.
    EXPECT_EQ(running.requestCount() > 0, true);
}

// Past the start's bound of 20 probes, a server that still runs is waited for, not given up on.
class LateServerTest : public SupervisorTest {
protected:
    // waiting: the state shown past the bound, before the server answers.
    void expectAdoptedLate(const QString& key, const ServerState& waiting)
    {
        FakeBundle bundle;
        auto o = options(bundle);
        // The key chooses what the fake server is slow at. The delay has to outlast the start's 20
        // probes; a shorter one would let the server answer in time, and the waiting state would
        // never be shown.
        o.environment.insert(key, QString::number(ParvoxTest::scaledMs(6500)));
        o.lateServerProbeMs = 200;
        MacModel model(o);
        QStringList texts;
        QList<ServerState> states;
        // The waiting state is gone once start() returns, so every change is recorded as it
        // happens, with the connection made before the start. The texts serve the failure
        // messages.
        QObject::connect(&model, &MacModel::stateChanged, [&] {
            texts.append(model.state().statusText());
            states.append(model.state());
        });
        ParvoxTest::runTask(model.start(), 60000);
        EXPECT_EQ(model.state(), ServerState::embedded()) << texts.join(" | ").toStdString();
        EXPECT_TRUE(states.contains(waiting)) << texts.join(" | ").toStdString();
        EXPECT_EQ(bundle.launches().size(), 1) << "waited for, not restarted";
        // With no pairing at all, the empty Pairing makes this an ordinary mismatch where a
        // dereference would be invalid.
        EXPECT_EQ(model.pairing().value_or(Pairing{}).code, "FAKE42") << "the start sequence went on";
        model.quit();
    }
};

// Past the bound the state is still a checking one with its own text, unlike the server below that
// does not listen yet, which is shown as stopped.
TEST_F(LateServerTest, AServerImportingOldDataSaysSoAndIsAdoptedWhenDone)
{
    expectAdoptedLate("PARVOX_FAKE_IMPORT_MS", ServerState::checking("Mise à jour des données du serveur…"));
}

TEST_F(LateServerTest, AServerListeningLateIsAdoptedWithoutARestart)
{
    // Given up on at first (the reason shown is the start's last error), then adopted.
    expectAdoptedLate("PARVOX_FAKE_LISTEN_AFTER_MS",
                      ServerState::stopped("Tailscale n’est pas installé sur ce Mac : installez-le pour joindre l’iPhone hors de chez vous."));
}

// With no node there is nothing to launch: the reason must appear in the state, an error must be
// set, and neither a process nor a pairing may exist.
TEST_F(SupervisorTest, MissingNodeEndsStoppedWithItsReason)
{
    FakeBundle bundle(FakeBundle::Node::absent);
    MacModel model(options(bundle));
    ParvoxTest::runTask(model.start(), 30000);
    EXPECT_EQ(model.state(), ServerState::stopped("Serveur absent de l’app (build sans la phase « Embarquer le serveur »)."));
    EXPECT_TRUE(launcher->launches.isEmpty());
    EXPECT_FALSE(model.pairing());
    ASSERT_TRUE(model.error());
}

TEST_F(SupervisorTest, ServerThatNeverAnswersEndsStopped)
{
    FakeBundle bundle(FakeBundle::Node::exiting);
    auto o = options(bundle);
    o.restartDelayMs = 60000; // keep the restart out of this test
    MacModel model(o);
    ParvoxTest::runTask(model.start(), 30000);
    // Only the kind is fixed, as the reason shown last is not what this test is about.
    EXPECT_EQ(model.state().kind(), ServerState::Case::stopped);
    EXPECT_TRUE(log().contains("fake node exits"));
}

TEST(SupervisorLog, RotatesPastTenMebibytes)
{
    ParvoxTest::TempHome home;
    const QString path = home.stateHome() + "/parvox-lead/server.log";
    // This first call also creates the directory, which opening the file below would not do.
    ASSERT_TRUE(Supervisor::prepareLog(path));
    {
        // The block closes the file, so all its bytes are on disk before prepareLog measures it.
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::Append));
        // One byte past the limit, so that the size alone calls for a rotation.
        f.write(QByteArray(Supervisor::logRotateBytes + 1, 'x'));
    }
    ASSERT_TRUE(Supervisor::prepareLog(path));
    EXPECT_EQ(QFileInfo(path).size(), 0);
    // The old log is moved whole to ".1": the size includes the byte past the limit.
    EXPECT_EQ(QFileInfo(path + ".1").size(), Supervisor::logRotateBytes + 1);
}

TEST(SupervisorLog, MakesAnExistingLogAndItsDirectoryPrivate)
{
    ParvoxTest::TempHome home;
    const QString dir = home.stateHome() + "/parvox-lead";
    const QString path = dir + "/server.log";
    ASSERT_TRUE(QDir().mkpath(dir));
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("earlier run\n");
    }
    // The file gets the usual 0644 and the directory 0755, both readable by others, so the private
    // modes checked below can only come from prepareLog.
    const auto wide = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther;
    ASSERT_TRUE(QFile::setPermissions(path, wide));
    ASSERT_TRUE(QFile::setPermissions(dir, wide | QFileDevice::ExeOwner | QFileDevice::ExeGroup | QFileDevice::ExeOther));

    ASSERT_TRUE(Supervisor::prepareLog(path));
    EXPECT_EQ(QFileInfo(path).permissions() & 0x0FFF, QFileDevice::ReadUser | QFileDevice::WriteUser);
    EXPECT_EQ(QFileInfo(dir).permissions() & 0x0FFF, QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser);
    // "earlier run" and its newline make 12 bytes, so tightening the permissions must neither
    // truncate nor rotate the file.
    EXPECT_EQ(QFileInfo(path).size(), 12) << "the earlier output is kept";
}

TEST_F(SupervisorTest, ServerLaunchedAfterExposureGetsThePublicAddress)
{
    QTemporaryDir tools;
    const QString status = ParvoxTest::fixturePath("tailscale/status.json");
    const QString empty = ParvoxTest::fixturePath("tailscale/serve-status-empty-new.json");
    // The script answers by its first two arguments and exits with 1 for the rest, so only these
    // three commands can succeed. The two-argument arg() fills both paths in one pass, which keeps
    // a percent sign in the first from being taken for a placeholder.
    const QString tool = ParvoxTest::writeScript(tools.path(), "tailscale",
        QString("case \"$1 $2\" in\n"
                "  'status --json') cat '%1' ;;\n"
                "  'serve status') cat '%2' ;;\n"
                "  'serve --bg') echo 'Serve started and running in the background.' ;;\n"
                "  *) exit 1 ;;\n"
                "esac\n").arg(status, empty).toUtf8());
    FakeBundle bundle;
    auto o = options(bundle);
    // The first candidate does not exist, so the search has to go on to the second.
    o.tailscaleCandidates = QStringList{tools.path() + "/missing", tool};
    MacModel model(o);
    ParvoxTest::runTask(model.start(), 20000);
    ASSERT_EQ(model.state(), ServerState::embedded());
    EXPECT_EQ(model.tailnetURL(), QString("https://desk.tail1234.ts.net:8443")) << model.error().value_or("").toStdString();
    // Read from the first launch, which proves that the address was known before the server
    // started and needed no relaunch.
    EXPECT_EQ(value(bundle.launches().value(0), "env:PARVOX_PUBLIC_URL="), "https://desk.tail1234.ts.net:8443");
    ASSERT_TRUE(model.pairing() && model.pairing()->url);
    // The address is a query value, so its colons and slashes are percent-encoded: "://" becomes
    // "%3A%2F%2F".
    EXPECT_TRUE(model.pairing()->url->contains("u=https%3A%2F%2Fdesk.tail1234.ts.net%3A8443"));
    EXPECT_FALSE(model.error());
}

TEST_F(SupervisorTest, AStoreThatCannotOpenIsShownWithItsCauseAndLoggedOnce)
{
    // The real server, with a data directory whose database is a directory.
    QTemporaryDir bundle;
    const QString resources = bundle.path() + "/share/parvox-lead";
    ASSERT_TRUE(QDir().mkpath(resources));
    ASSERT_TRUE(QFile::link(QStringLiteral(PARVOX_NODE_EXECUTABLE), resources + "/node"));
    ASSERT_TRUE(QFile::link(QStringLiteral(PARVOX_SERVER_DIR), resources + "/server"));
    const QString dataDir = home.path() + "/data";
    // mkpath creates parvox.db itself as a directory, so the server cannot open it as a database
    // file.
    ASSERT_TRUE(QDir().mkpath(dataDir + "/parvox.db"));

    // The bundle only satisfies options(); its resources path is replaced on the next line by the
    // real server's.
    auto o = options(FakeBundle(FakeBundle::Node::absent));
    o.resourcesDirectory = resources;
    o.environment.insert("PARVOX_DATA_DIR", dataDir);
    o.restartDelayMs = 100;
    MacModel model(o);
    int exits = 0;
    QObject::connect(&model, &MacModel::stateChanged, [&] {
        if (model.state() == ServerState::stopped("Serveur arrêté, relance…"))
            ++exits;
    });
    ParvoxTest::runTask(model.start(), 30000);
    ASSERT_EQ(model.state().kind(), ServerState::Case::stopped);
    // The cause can arrive after start() has returned, so it is waited for.
    ASSERT_TRUE(ParvoxTest::waitUntil([&] { return model.error().has_value() && model.error()->contains("parvox.db"); }, 15000));
    const QString shown = *model.error();
    EXPECT_TRUE(shown.startsWith("Base de données inutilisable : " + dataDir + "/parvox.db est un dossier")) << shown.toStdString();
    EXPECT_TRUE(shown.contains("mkdir ")) << "says what to do: " << shown.toStdString();

    // Relaunched, it fails the same way: the app still shows the line, the log does not repeat it.
    ASSERT_TRUE(ParvoxTest::waitUntil([&] { return exits >= 2; }, 30000));
    EXPECT_EQ(model.error(), shown);
    EXPECT_EQ(log().count("parvox.db est un dossier"), 1) << log().toStdString();
    model.quit();
}
