// Command bots answering through the app's channels, end to end: parvox-lead --headless --json
// with the bundled server, the parvox client, a fake push relay, and a real speech engine when
// the machine has one.

#include "FakeHttpServer.h"
#include "HeadlessRoad.h"
#include "RunTask.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <csignal>
#include <gtest/gtest.h>

namespace {

// Path of the Node binary inside the build tree. It rests on PARVOX_BUILD_DIR: with the variable
// unset the path would begin at /share.
QString bundledNode()
{
    return qEnvironmentVariable("PARVOX_BUILD_DIR") + "/share/parvox-lead/node";
}

// Creates or empties the file, then writes it whole. The parent directory must exist, since QFile
// creates none. A failed open is fatal only for this helper: it marks the test as failed and
// returns, and the caller goes on. gtest's fatal assertions also need the void return type.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(bytes);
}

// Non-empty lines of a text file. A file that cannot be opened gives an empty list, so a test can
// poll the log before a bot has created it. The final newline adds no entry: "start patience\n"
// counts as 1 line.
QStringList lines(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
}

using ParvoxTest::ClientResult;

// Each test gets its own home, relay and app. SetUp works in a fixed order: the relay listens
// first because its URL goes into the app's environment, then the scripts and bots.json are
// written, and the app starts last so that it finds all of them.
class AgentsRoadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(relay.listen());
        // The id returned here is the last part of the push path routed below, so the two strings
        // must change together.
        relay.route("POST", "/v1/register", ParvoxTest::FakeResponse::json(201, R"({"id":"reg-road","secret":"secret-du-relais"})"));
        relay.route("POST", "/v1/push/reg-road", ParvoxTest::FakeResponse::json(202, "{}"));

        bots = home.path() + "/bots";
        QDir().mkpath(bots);
        QDir().mkpath(dataDir());
        // Reads one JSON object from stdin up to its end and answers with one line. The prefix
        // depends on audioPath, which lets a test tell a spoken message from a typed one by the
        // reply alone.
        writeFile(bots + "/reply.mjs", R"(
let s = ''; for await (const c of process.stdin) s += c;
const input = JSON.parse(s);
console.log((input.audioPath ? 'Entendu : ' : 'Reçu : ') + input.text);
)");
        // A bot the test can hold in the middle of a turn. It logs "start", checks every 10 ms for
        // the file "go", then logs "end" and replies. The log is appended to, so the lines of
        // several runs add up and can be counted. One arg() call fills in every %1.
        writeFile(bots + "/gate.mjs", QString(R"(
import fs from 'node:fs';
let s = ''; for await (const c of process.stdin) s += c;
const { text } = JSON.parse(s);
fs.appendFileSync('%1/log', 'start ' + text + '\n');
// A run orphaned by the killed server ends with the test's home.
while (!fs.existsSync('%1/go')) {
  if (!fs.existsSync('%1')) process.exit(0);
  await new Promise((r) => setTimeout(r, 10));
}
fs.appendFileSync('%1/log', 'end ' + text + '\n');
console.log('vu : ' + text);
)").arg(bots).toUtf8());
        // Builds one entry of bots.json. The 60-second limit has to outlast the time the gate bot
        // is held while the server is killed and relaunched.
        const auto bot = [&](const QString& name, const QJsonArray& command) {
            return QJsonObject{{"name", name}, {"kind", "command"}, {"specialty", "Bot de test " + name},
                               {"command", command}, {"cwd", bots}, {"timeoutSeconds", 60}};
        };
        // "broken" needs no script file: Node runs the inline code and exits with 1, the number
        // the failure text in the first test must show.
        const QJsonArray list{
            bot("shell", {bundledNode(), bots + "/reply.mjs"}),
            bot("broken", {bundledNode(), "-e", "process.exit(1)"}),
            bot("gate", {bundledNode(), bots + "/gate.mjs"}),
        };
        writeFile(dataDir() + "/bots.json", QJsonDocument(list).toJson());

        // The environment has to be complete before start(), because a process receives its
        // environment at launch.
        road.environment.insert("PARVOX_PUSH_URL", relay.url().toString());
        // Without the speech tools the variable stays unset and the app still starts, so the test
        // with typed messages can run on such a machine.
        if (hasSpeechEngine())
            road.environment.insert("PARVOX_TRANSCRIBER", R"(["pocketsphinx_continuous", "-infile"])");
        ASSERT_TRUE(road.start());
    }

    QString dataDir() const { return home.path() + "/server-data"; }

    // True only when all three programs are on the PATH: one recognises speech, the other two
    // produce the recording. With one of them missing the spoken test is skipped.
    static bool hasSpeechEngine()
    {
        for (const char* program : {"pocketsphinx_continuous", "espeak-ng", "sox"}) {
            if (QStandardPaths::findExecutable(program).isEmpty())
                return false;
        }
        return true;
    }

    QJsonObject waitForModel(const std::function<bool(const QJsonObject&)>& pred, int ms = 20000)
    {
        return road.waitForModel(pred, ms);
    }

    // Runs parvox while the event loop turns, so that the fake relay can answer it.
    ClientResult parvox(const QStringList& arguments) const { return road.parvox(arguments); }

    // Runs the client once and parses its output line by line. A non-zero exit is recorded without
    // ending the test, and whatever was printed is still returned. A line that is not a JSON
    // object becomes an empty object, so it matches no search by direction.
    QJsonArray messages()
    {
        const ClientResult listed = parvox({"--json", "messages"});
        EXPECT_EQ(listed.exitCode, 0) << listed.err.toStdString();
        QJsonArray list; // one message a line
        for (const QString& line : listed.out.split(u'\n', Qt::SkipEmptyParts))
            list.append(QJsonDocument::fromJson(line.toUtf8()).object());
        return list;
    }

    // The message list once a message with this text from the agent is in it.
    QJsonArray waitForReply(const QString& text, int ms = 20000)
    {
        // Declared outside the lambda so that the last list fetched is returned even after a
        // time-out. The result of waitUntil is dropped, so callers must look for the reply
        // themselves.
        QJsonArray list;
        // Each round runs the parvox client again, so one poll costs a whole process.
        ParvoxTest::waitUntil([&] {
            list = messages();
            for (const QJsonValue& m : list) {
                if (m["direction"] == "to_ulmarin" && m["text"].toString().contains(text))
                    return true;
            }
            return false;
        }, ms);
        return list;
    }

    // First message with this direction whose text contains the given part. When there is none,
    // the result is an empty object; its fields are undefined, so a later comparison with
    // "delivered" or "failed" fails instead of passing by accident.
    static QJsonObject find(const QJsonArray& list, const QString& direction, const QString& text)
    {
        for (const QJsonValue& m : list) {
            if (m["direction"] == direction && m["text"].toString().contains(text))
                return m.toObject();
        }
        return {};
    }

    // Order matters here: road's initialiser reads home.path(), so home must be declared first.
    // Members are destroyed in reverse, so road goes before the relay and the home it was given.
    ParvoxTest::TempHome home;
    ParvoxTest::FakeHttpServer relay;
    QString bots;
    ParvoxTest::HeadlessRoad road{home, home.path() + "/server-data"};
    // This reference and the next are aliases into road, so they must stay below it. Reading last
    // gives what road.last holds at that moment, which is why failure messages print it.
    QProcess& app = road.app;
    const QJsonObject& last = road.last;
};

} // namespace

TEST_F(AgentsRoadTest, CommandBotsAnswerFailAndSurviveARestart)
{
    // Both conditions are needed: the server must be up in embedded mode and the model must carry
    // the pairing object whose url is used next. An empty result means the wait ran out.
    const QJsonObject ready = waitForModel([](const QJsonObject& m) {
        return m["state"].toObject()["case"] == "embedded" && m["pairing"].isObject();
    });
    ASSERT_FALSE(ready.isEmpty()) << QJsonDocument(last).toJson().toStdString();
    const ClientResult paired = parvox({"pair", ready["pairing"].toObject()["url"].toString(), "--name", "Téléphone", "--platform", "linux"});
    ASSERT_EQ(paired.exitCode, 0) << paired.err.toStdString();
    // Done before the first message is sent, because the reply to that message is expected to
    // raise an alert at the relay.
    const ClientResult synced = parvox({"push", "sync", "--platform", "linux", "--alert", "jeton-alerte"});
    ASSERT_EQ(synced.exitCode, 0) << synced.err.toStdString();

    // Ticked in the app one after the other (each save rebuilds the whole list), each bot
    // becomes a channel.
    QJsonObject ticked;
    for (const char* name : {"shell", "broken", "gate"}) {
        app.write(QByteArray("channel ") + name + " on\n");
        // Channel count of the previous round. On the first pass ticked is empty, so before is 0
        // and the wait is for 1 channel, then 2, then 3. Waiting for each count keeps one save
        // from overtaking another.
        const qsizetype before = ticked["channels"].toArray().size();
        ticked = waitForModel([&](const QJsonObject& m) { return m["channels"].toArray().size() == before + 1; });
        ASSERT_FALSE(ticked.isEmpty()) << name << QJsonDocument(last).toJson().toStdString();
    }
    // Maps the bot's name to its channel id, since send takes the id and the test knows just the
    // name.
    QMap<QString, QString> channel;
    for (const QJsonValue& c : ticked["channels"].toArray())
        channel[c["target"].toString()] = c["id"].toString();
    ASSERT_EQ(parvox({"channels"}).exitCode, 0);

    // A reply, and its alert through the relay opened by the phone's key.
    ASSERT_EQ(parvox({"send", "--channel", channel["shell"], "Bonjour le bot"}).exitCode, 0);
    QJsonArray list = waitForReply("Reçu : Bonjour le bot");
    // The reply repeats the text that was sent, so both messages contain "Bonjour le bot"; the
    // direction is what separates them.
    const QJsonObject user = find(list, "to_lead", "Bonjour le bot");
    const QJsonObject reply = find(list, "to_ulmarin", "Reçu : Bonjour le bot");
    ASSERT_FALSE(reply.isEmpty()) << QJsonDocument(list).toJson().toStdString();
    EXPECT_EQ(user["status"], "delivered");
    EXPECT_EQ(reply["channel_id"], channel["shell"]);
    // Without --json the client prints its readable form, which must show the reply as well.
    const ClientResult shown = parvox({"messages"});
    EXPECT_TRUE(shown.out.contains("Reçu : Bonjour le bot")) << shown.out.toStdString();

    // The push may reach the relay after the reply is already in the list, so it is polled for.
    // Other requests the relay recorded, such as the registration, are passed over by path.
    ASSERT_TRUE(ParvoxTest::waitUntil([&] {
        for (const auto& r : relay.requests())
            if (r.path == "/v1/push/reg-road")
                return true;
        return false;
    }, 10000));
    ParvoxTest::RecordedRequest alert;
    for (const auto& r : relay.requests())
        if (r.path == "/v1/push/reg-road")
            alert = r;
    // The relay sees the alert as an opaque payload. The client has to open it, and the content
    // must carry both the reply's text and its id.
    const QString payload = QJsonDocument::fromJson(alert.body).object()["payload"].toString();
    // A base64url payload may start with "-": after "--" it is not read as an option.
    const ClientResult opened = parvox({"push", "open", "--", payload});
    ASSERT_EQ(opened.exitCode, 0) << opened.err.toStdString();
    const QJsonObject content = QJsonDocument::fromJson(opened.out.toUtf8()).object();
    EXPECT_EQ(content["body"].toString(), QStringLiteral("Reçu : Bonjour le bot")) << opened.out.toStdString();
    EXPECT_EQ(content["messageId"].toString(), reply["id"].toString());

    // A failing bot: the failed status and the reason.
    ASSERT_EQ(parvox({"send", "--channel", channel["broken"], "Tu vas échouer"}).exitCode, 0);
    // The exit code in this text comes from process.exit(1) in the bot's command. Both sides of
    // the exchange must then be marked as failed: the user's message and the notice from the
    // agent.
    list = waitForReply("Le bot « broken » a échoué (code de sortie 1).");
    EXPECT_EQ(find(list, "to_lead", "Tu vas échouer")["status"], "failed");
    EXPECT_EQ(find(list, "to_ulmarin", "« broken »")["status"], "failed");

    // The server killed while the bot works: the turn runs again under the new server, once.
    ASSERT_EQ(parvox({"send", "--channel", channel["gate"], "patience"}).exitCode, 0);
    // One line in the log means the bot has started and is now held, because "go" does not exist
    // yet. Killing the server earlier could hit it before the turn began.
    ASSERT_TRUE(ParvoxTest::waitUntil([&] { return lines(bots + "/log").size() == 1; }, 20000));
    // The app must have exactly one child, so that the signal surely goes to the server.
    const QList<qint64> servers = ParvoxTest::childProcesses(app.processId());
    ASSERT_EQ(servers.size(), 1);
    ::kill(pid_t(servers[0]), SIGKILL);
    // Waiting for "stopped" first matters: a wait for "embedded" alone could be met by the state
    // from before the kill.
    ASSERT_FALSE(waitForModel([](const QJsonObject& m) { return m["state"].toObject()["case"] == "stopped"; }).isEmpty());
    ASSERT_FALSE(waitForModel([](const QJsonObject& m) { return m["state"].toObject()["case"] == "embedded"; }).isEmpty());
    // The second line is the start of the repeated turn. The first run, orphaned by the kill, is
    // still held too, so two bots now wait for the same file.
    ASSERT_TRUE(ParvoxTest::waitUntil([&] { return lines(bots + "/log").size() == 2; }, 20000)) << lines(bots + "/log").join(", ").toStdString();
    // Releases both runs at once.
    writeFile(bots + "/go", "");
    waitForReply("vu : patience");
    // Waits until the orphan and the repeated run have both ended before counting. Otherwise a
    // second answer arriving late would be missed.
    ASSERT_TRUE(ParvoxTest::waitUntil([&] { return lines(bots + "/log").count("end patience") == 2; }, 20000));
    list = messages();
    // Counts by exact text, so the user's "patience" is left out. Two runs finished, yet one
    // answer must have been stored.
    int answers = 0;
    for (const QJsonValue& m : list)
        answers += m["text"] == "vu : patience" ? 1 : 0;
    EXPECT_EQ(answers, 1) << QJsonDocument(list).toJson().toStdString();
    EXPECT_EQ(find(list, "to_lead", "patience")["status"], "delivered");
}

TEST_F(AgentsRoadTest, SpokenWordsReachTheBotAndThePhone)
{
    // Comes first, so that nothing is paired or recorded on a machine without the tools. SetUp has
    // already started the app by then.
    if (!hasSpeechEngine())
        GTEST_SKIP() << "pocketsphinx_continuous, espeak-ng or sox missing (scripts/setup installs them)";
    const QJsonObject ready = waitForModel([](const QJsonObject& m) {
        return m["state"].toObject()["case"] == "embedded" && m["pairing"].isObject();
    });
    ASSERT_FALSE(ready.isEmpty()) << QJsonDocument(last).toJson().toStdString();
    ASSERT_EQ(parvox({"pair", ready["pairing"].toObject()["url"].toString()}).exitCode, 0);
    app.write("channel shell on\n");
    ASSERT_FALSE(waitForModel([](const QJsonObject& m) { return m["channels"].toArray().size() == 1; }).isEmpty());
    ASSERT_EQ(parvox({"channels"}).exitCode, 0);

    // Two files because the recording is made in two steps: espeak-ng writes spoken.wav at its own
    // rate, and sox converts it to 16 kHz, mono, 16 bits, the form pocketsphinx works with.
    const QString spoken = home.path() + "/spoken.wav";
    const QString wav = home.path() + "/hello.wav";
    ASSERT_EQ(QProcess::execute("espeak-ng", {"-v", "en-us", "-w", spoken, "hello world, this is a test"}), 0);
    ASSERT_EQ(QProcess::execute("sox", {spoken, "-r", "16000", "-c", "1", "-b", "16", wav}), 0);

    // No channel and no text are given. The one channel ticked above is the shell bot's, and the
    // words have to come from the recording.
    const ClientResult sent = parvox({"send", "--audio", wav});
    ASSERT_EQ(sent.exitCode, 0) << sent.err.toStdString();
    // Longer than the usual 20 seconds, since the recording must be transcribed before the bot can
    // run. The prefix appears only when the bot's input carried an audioPath.
    const QJsonArray list = waitForReply("Entendu : ", 60000);
    const QJsonObject reply = find(list, "to_ulmarin", "Entendu : ");
    ASSERT_FALSE(reply.isEmpty()) << QJsonDocument(list).toJson().toStdString();
    // Checks a single word, because a recogniser may mishear the others.
    EXPECT_TRUE(reply["text"].toString().contains("world")) << reply["text"].toString().toStdString();
    // The message was sent without text, so finding "world" in it shows that the transcript was
    // stored in the user's message too, where the phone can read it.
    const QJsonObject user = find(list, "to_lead", "world");
    EXPECT_EQ(user["status"], "delivered") << QJsonDocument(list).toJson().toStdString();
}
