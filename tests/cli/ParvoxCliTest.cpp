// Runs the built parvox as a user would, against a fake Mac server and push relay.
#include "../kit-secure/QtPrinters.h"
#include "FakeHttpServer.h"
#include "ParvoxKit/Core/ClientIdentity.h"
#include "ParvoxKit/Core/Keychain.h"
#include "ParvoxKit/Core/ParvoxAPI.h"
#include "ParvoxKit/Core/PushRelay.h"
#include "RunTask.h"
#include "TestEnvironment.h"

#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSettings>
#include <QSysInfo>
#include <QUrlQuery>
#include <gtest/gtest.h>

using namespace ParvoxKit;
using ParvoxTest::FakeResponse;

namespace {

// The result of one run. A status of -1 stands for a client that did not start, crashed or had to
// be killed; after a failed start or a kill, both texts are empty.
struct CliRun {
    int status = -1;
    QString out;
    QString err;
};

void PrintTo(const CliRun& run, std::ostream* os)
{
    *os << "status " << run.status << "\nstdout: " << run.out.toStdString() << "\nstderr: " << run.err.toStdString();
}

// A string that nothing else in the tests contains, so finding it in an output or a file proves a
// leak.
const QByteArray deviceToken = "tok-7f3a9c-secret";
// The AES-256 vector of the shared push fixtures, so a pushed payload can be opened afterwards.
const QByteArray pushKey = "9SUmH4vL4Dsj0UtriW0eKonIKLEUvCkDaGEaiTULNmg=";
// Already sealed with pushKey; its body reads "clé ✓ 32". Opening it is how the tests show that
// parvox still holds this key and not another client's.
const QString sealedPayload = QStringLiteral(
    "MIBNOaZlRAC2G1_FoENBWZX4DAgXDybxGdDbycjU32lsm2NqhN_fWrnR9u_cr8PVdojy31REsZ4IEYSAMmCCzf0oVBD5clPP");

// Each test gets a fresh home and a fake Mac, which also plays the push relay under /relay. The
// test process and the parvox it runs share one secret store, so a test can look through Keychain
// at what a run has left there. Routes have to be in place before the run that needs them.
class ParvoxCli : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Must come before link() and the routes, which carry the address in mac.url().
        ASSERT_TRUE(mac.listen());
        // This process reads the secret store as parvox does.
        ClientIdentity::name(ClientIdentity::parvox);
        // The client name is set first because secrets are kept per client: the removal has to hit
        // parvox's own entries, not those of another name.
        for (QLatin1String account : {Keychain::tokenAccount, Keychain::pushKeyAccount, Keychain::pushRegistrationAccount})
            Keychain::remove(account);
    }

    // The event loop keeps turning while the client runs, so the fake server can answer it.
    CliRun parvox(const QStringList& arguments, const QByteArray& input = {})
    {
        QProcess process;
        process.setProgram(QStringLiteral(PARVOX_CLI_EXECUTABLE));
        process.setArguments(arguments);
        // Read again for each run, so what a test changes with home.setEnv applies to the runs
        // that follow it.
        process.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
        process.start();
        if (!process.waitForStarted())
            return {};
        // The input is handed over whole and the channel then closed, so a command that reads "-"
        // gets its end of file. Without input, the client finds standard input already at its end.
        process.write(input);
        process.closeWriteChannel();
        // Twenty seconds, then the client is killed and a default CliRun returned, whose status -1
        // fails a test's status check instead of hanging the suite.
        if (!ParvoxTest::waitUntil([&] { return process.state() == QProcess::NotRunning; }, 20000)) {
            process.kill();
            process.waitForFinished();
            return {};
        }
        // exitCode has no meaning after a crash, so that case is reported as -1.
        return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
                QString::fromUtf8(process.readAllStandardOutput()), QString::fromUtf8(process.readAllStandardError())};
    }

    // The link the Mac would show: address (u), one-time secret (s) and display name (n). Values
    // are percent-encoded before they are added, since QUrlQuery keeps such sequences as they are;
    // the name comes back out as "Mac de Léa".
    QString link() const
    {
        QUrlQuery query;
        query.addQueryItem(QStringLiteral("u"), QString::fromLatin1(QUrl::toPercentEncoding(mac.url().toString())));
        query.addQueryItem(QStringLiteral("s"), QStringLiteral("pairing-secret"));
        query.addQueryItem(QStringLiteral("n"), QStringLiteral("Mac%20de%20L%C3%A9a"));
        return QStringLiteral("parvox://pair?") + query.toString(QUrl::FullyEncoded);
    }

    // Pairs through the link. The answer carries the token, the agent's name and a push block
    // whose relay is this same server under /relay, so after this call push is configured too. The
    // relay's own routes are left to the test.
    void pairWithLink()
    {
        mac.route("POST", "/v1/pair",
                  FakeResponse::json(200, R"({"deviceId":"dev-1","token":")" + deviceToken
                                              + R"(","agentName":"Lead Dev","push":{"url":")"
                                              + mac.url().toString().toUtf8() + R"(/relay","key":")" + pushKey + R"("}})"));
        const CliRun run = parvox({QStringLiteral("pair"), link()});
        ASSERT_EQ(run.status, 0) << testing::PrintToString(run);
    }

    // The relay beside the device API, as pairWithLink configures it.
    void pushRelayOnTheMac()
    {
        // For a pairing whose answer had no push block. The register route creates reg-1, the
        // Mac's route accepts the registration handed to it, and the key goes in through standard
        // input.
        mac.route("POST", "/relay/v1/register", FakeResponse::json(201, R"({"id":"reg-1","secret":"relay-secret"})"));
        mac.route("POST", "/v1/push-registration", FakeResponse::json(204, ""));
        const CliRun configure = parvox({QStringLiteral("push"), QStringLiteral("configure"),
                                         mac.url().toString() + QStringLiteral("/relay"), QStringLiteral("-")},
                                        pushKey);
        ASSERT_EQ(configure.status, 0) << testing::PrintToString(configure);
    }

    void routeChannels()
    {
        // The order matters to the tests: with nothing selected, the first channel, c1, becomes
        // the current one.
        mac.route("GET", "/v1/channels",
                  FakeResponse::json(200, R"({"channels":[{"id":"c1","name":"Lead Dev"},{"id":"c2","name":"Ops"}]})"));
    }

    ParvoxTest::TempHome home;
    ParvoxTest::FakeHttpServer mac;
};

TEST_F(ParvoxCli, PairsWithALinkAndKeepsTheSecretsOutOfSight)
{
    pairWithLink();

    const auto request = mac.lastRequest();
    EXPECT_EQ(request.path, "/v1/pair");
    // The whole object is compared, so an extra field would fail. The name sent is this machine's,
    // not the Mac's name from the link.
    EXPECT_EQ(QJsonDocument::fromJson(request.body).object(),
              (QJsonObject{{"secret", "pairing-secret"}, {"name", QStringLiteral("parvox sur ") + QSysInfo::machineHostName()}, {"platform", "linux"}}));
    EXPECT_EQ(Keychain::load(Keychain::tokenAccount), QString::fromLatin1(deviceToken));
    // The key came with the pairing answer; no "push configure" was run.
    EXPECT_EQ(Keychain::load(Keychain::pushKeyAccount), QString::fromLatin1(pushKey));

    const CliRun settings = parvox({QStringLiteral("settings")});
    EXPECT_EQ(settings.status, 0);
    EXPECT_TRUE(settings.out.contains(QStringLiteral("Serveur : ") + mac.url().toString())) << settings.out.toStdString();
    EXPECT_TRUE(settings.out.contains(QStringLiteral("Mac : Mac de Léa")));
    EXPECT_TRUE(settings.out.contains(QStringLiteral("Agent : Lead Dev")));
    EXPECT_TRUE(settings.out.contains(QStringLiteral("Jeton de l’appareil : enregistré")));
    // --json stands before the command here; other tests put it after, and both places are
    // accepted.
    const CliRun json = parvox({QStringLiteral("--json"), QStringLiteral("settings")});
    EXPECT_EQ(QJsonDocument::fromJson(json.out.toUtf8()).object().value(u"pushUrl").toString(),
              mac.url().toString() + QStringLiteral("/relay"));

    // The token and the key live in the Secret Service only: not in any output, not in any file.
    for (const QString& text : {settings.out, settings.err, json.out}) {
        EXPECT_FALSE(text.contains(QString::fromLatin1(deviceToken)));
        EXPECT_FALSE(text.contains(QString::fromLatin1(pushKey)));
    }
    // Hidden files and subdirectories are included, so configuration, cache and data under the
    // home are all searched.
    QDirIterator files(home.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    // Counts the settings file among the files read. Without it, a search of an empty or wrong
    // directory would find no secret and pass.
    int settingsFiles = 0;
    while (files.hasNext()) {
        QFile file(files.next());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray content = file.readAll();
        // Adds 1 when the name matches and 0 otherwise.
        settingsFiles += file.fileName().endsWith(QStringLiteral("parvox/parvox-cli.conf"));
        EXPECT_FALSE(content.contains(deviceToken)) << file.fileName().toStdString();
        EXPECT_FALSE(content.contains(pushKey)) << file.fileName().toStdString();
    }
    EXPECT_EQ(settingsFiles, 1);

    // The pushed key opens what the relay's sender sealed with it.
    const CliRun opened = parvox({QStringLiteral("push"), QStringLiteral("open"), sealedPayload});
    EXPECT_EQ(opened.status, 0) << testing::PrintToString(opened);
    EXPECT_EQ(QJsonDocument::fromJson(opened.out.toUtf8()).object().value(u"body").toString(), QStringLiteral("clé ✓ 32"));
}

// parvox beside a parvox-talk on the same machine (this process, through the kit as talk uses
// it): each pairing, push key and relay registration stays its own client's.
TEST_F(ParvoxCli, TwoClientsPairedOnOneMachineStayTwoDevices)
{
    // parvox goes first: it must have a token, a key and a registration in place for the second
    // client to be able to disturb them.
    pairWithLink();
    mac.route("POST", "/relay/v1/register", FakeResponse::json(201, R"({"id":"reg-cli","secret":"cli-relay"})"));
    mac.route("POST", "/v1/push-registration", FakeResponse::json(204, ""));
    // Creates reg-cli, whose secret "cli-relay" is checked again at the end of this test's second
    // sync.
    ASSERT_EQ(parvox({"push", "sync", "--platform", "linux", "--ptt", "ptt-cli"}).status, 0);

    // parvox-talk pairs afterwards, with a key of its own, and registers at the same relay.
    ClientIdentity::name(ClientIdentity::parvoxTalk);
    const QString talkKey = QStringLiteral("AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=");
    mac.route("POST", "/v1/pair",
              FakeResponse::json(200, R"({"deviceId":"dev-2","token":"talk-token","push":{"url":")"
                                          + mac.url().toString().toUtf8() + R"(/relay","key":")" + talkKey.toUtf8() + R"("}})"));
    // The API call returns what the Mac answered; keeping the token and the push settings is done
    // by the lines that follow.
    const ParvoxAPI::Paired talk =
        ParvoxTest::runTask(ParvoxAPI(mac.url()).pair(QStringLiteral("123456"), std::nullopt, QStringLiteral("t"), QStringLiteral("linux")));
    Keychain::save(talk.token, Keychain::tokenAccount);
    QSettings talkSettings; // this process's, not parvox's
    PushRelay::configure(talkSettings, talk.push->url, talk.push->key);
    // The same path now answers with another id, so the registration returned shows which answer
    // it came from.
    mac.route("POST", "/relay/v1/register", FakeResponse::json(201, R"({"id":"reg-talk","secret":"talk-relay"})"));
    // Drops parvox's earlier requests, so that the path checked below can only come from talk's
    // sync.
    mac.clearRequests();
    EXPECT_EQ(ParvoxTest::runTask(PushRelay::sync(SettingsFile::of(talkSettings), QStringLiteral("linux"), std::nullopt,
                                                  QStringLiteral("alert-talk"))),
              (PushRelay::Registration{"reg-talk", "talk-relay"}));
    // A creation posts to /register; an update would go to /register/ followed by the id already
    // known, as parvox's does further down.
    EXPECT_EQ(mac.lastRequest().path, "/relay/v1/register") << "a creation: talk never saw parvox's registration";

    // parvox still speaks as its own device, opens what is sealed with its own key and updates
    // its own registration.
    mac.route("GET", "/v1/messages", FakeResponse::json(200, R"({"messages":[]})"));
    ASSERT_EQ(parvox({QStringLiteral("messages")}).status, 0);
    // parvox's own token, though talk-token was saved later in the same store.
    EXPECT_EQ(mac.lastRequest().header("authorization"), "Bearer " + deviceToken);
    // sealedPayload opens with pushKey and not with talkKey, so success means talk's key did not
    // replace parvox's.
    const CliRun opened = parvox({QStringLiteral("push"), QStringLiteral("open"), sealedPayload});
    EXPECT_EQ(opened.status, 0) << testing::PrintToString(opened);
    // Only the path with reg-cli in it is answered for an update. The new token, ptt-cli-2 instead
    // of ptt-cli, gives the sync something to send.
    mac.route("PUT", "/relay/v1/register/reg-cli", FakeResponse::json(200, "{}"));
    ASSERT_EQ(parvox({"push", "sync", "--platform", "linux", "--ptt", "ptt-cli-2"}).status, 0);
    EXPECT_EQ(mac.lastRequest().path, "/relay/v1/register/reg-cli");
    // The relay is spoken to with the secret it returned for this registration, not with the
    // device token.
    EXPECT_EQ(mac.lastRequest().header("authorization"), "Bearer cli-relay");

    // Forgetting parvox's pairing leaves talk's whole.
    ASSERT_EQ(parvox({QStringLiteral("unpair")}).status, 0);
    // This process still has talk's name, so these three checks read talk's entries. The name is
    // then switched to parvox's to see that its token is gone.
    EXPECT_EQ(Keychain::load(Keychain::tokenAccount), QStringLiteral("talk-token"));
    EXPECT_EQ(Keychain::load(Keychain::pushKeyAccount), talkKey);
    EXPECT_EQ(PushRelay::registration(), (PushRelay::Registration{"reg-talk", "talk-relay"}));
    ClientIdentity::name(ClientIdentity::parvox);
    EXPECT_EQ(Keychain::load(Keychain::tokenAccount), std::nullopt);
}

// A pairing made before clients had names of their own keeps working after the upgrade.
TEST_F(ParvoxCli, AnEarlierPairingKeepsWorking)
{
    // Opens by name the settings file parvox itself uses, and stores the server there the way a
    // finished pairing would.
    QSettings cli(QStringLiteral("parvox"), QStringLiteral("parvox-cli"));
    cli.setValue(QStringLiteral("server"), mac.url().toString());
    // Writes the value to disk now: parvox is another process and could not see it in this one's
    // memory.
    cli.sync();
    // An empty client name addresses the secrets as they were kept before clients had names.
    ClientIdentity::name({});
    Keychain::save(QString::fromLatin1(deviceToken), Keychain::tokenAccount);
    Keychain::save(QString::fromLatin1(pushKey), Keychain::pushKeyAccount);

    mac.route("GET", "/v1/me", FakeResponse::json(200, R"({"muted":false})"));
    ASSERT_EQ(parvox({QStringLiteral("me")}).status, 0);
    // The request carries the old token, so the run found it without a new pairing.
    EXPECT_EQ(mac.lastRequest().header("authorization"), "Bearer " + deviceToken);
    EXPECT_EQ(parvox({QStringLiteral("push"), QStringLiteral("open"), sealedPayload}).status, 0);
    // This process still uses the empty name, so nullopt means the old entry is gone; after the
    // switch below, the same token is found under parvox's name. It was moved, not copied.
    EXPECT_EQ(Keychain::load(Keychain::tokenAccount), std::nullopt) << "moved to parvox's own names";
    ClientIdentity::name(ClientIdentity::parvox);
    EXPECT_EQ(Keychain::load(Keychain::tokenAccount), QString::fromLatin1(deviceToken));
}

TEST_F(ParvoxCli, ListsAndSelectsChannelsThenSendsToTheCurrentOne)
{
    pairWithLink();
    routeChannels();

    const CliRun channels = parvox({QStringLiteral("channels")});
    EXPECT_EQ(channels.status, 0) << testing::PrintToString(channels);
    // The star marks the current channel. None was chosen, so it is the first in the list.
    EXPECT_EQ(channels.out, QStringLiteral("* c1 · Lead Dev\n  c2 · Ops\n"));
    EXPECT_EQ(mac.lastRequest().header("authorization"), "Bearer " + deviceToken);

    // One step on from c1. The choice is kept on disk, as the send below is another process and
    // goes to c2.
    const CliRun next = parvox({QStringLiteral("channel"), QStringLiteral("select"), QStringLiteral("next")});
    EXPECT_EQ(next.out, QStringLiteral("Canal courant : Ops (c2)\n"));

    // The answer's text has a line break, to show that each line is indented under its header.
    mac.route("POST", "/v1/messages",
              FakeResponse::json(201, R"({"id":"m1","direction":"to_lead","text":"Bonjour\nça va ?",)"
                                      R"("status":"queued","created_at":"2025-03-01T14:05:09.123Z","channel_id":"c2"})"));
    const CliRun sent = parvox({QStringLiteral("send"), QStringLiteral("Bonjour\nça va ?")});
    EXPECT_EQ(sent.status, 0) << testing::PrintToString(sent);
    // The line break travels unchanged, and the channel is the one selected above though the
    // command names none.
    EXPECT_EQ(QJsonDocument::fromJson(mac.lastRequest().body).object(),
              (QJsonObject{{"text", "Bonjour\nça va ?"}, {"channelId", "c2"}}));
    // The server's time is UTC and the client shows local time, so the expected hour is computed
    // for the zone the test runs in.
    const QString time = QDateTime(QDate(2025, 3, 1), QTime(14, 5, 9), Qt::UTC).toLocalTime().toString(u"HH:mm");
    EXPECT_EQ(sent.out, QStringLiteral("Moi · %1\n  Bonjour\n  ça va ?\n  En file d’attente\n").arg(time));

    QFile audio(home.path() + QStringLiteral("/note.m4a"));
    ASSERT_TRUE(audio.open(QIODevice::WriteOnly));
    // The length is given because the first byte is zero and would otherwise end the string: 2
    // bytes and the 5 of "voice" make 7.
    audio.write(QByteArray("\x00\x01voice", 7));
    audio.close();
    parvox({QStringLiteral("send"), QStringLiteral("--audio"), audio.fileName(), QStringLiteral("--channel"), QStringLiteral("c1")});
    // --channel c1 wins over the current c2 for this message. With audio alone, no "text" key is
    // sent.
    EXPECT_EQ(QJsonDocument::fromJson(mac.lastRequest().body).object(),
              (QJsonObject{{"audioBase64", "AAF2b2ljZQ=="}, {"channelId", "c1"}}));
}

TEST_F(ParvoxCli, ShowsTheAgentMessagesUnderTheirChannelName)
{
    pairWithLink();
    routeChannels();
    // Has the client keep the channel list, from which it takes the name of c2 below.
    ASSERT_EQ(parvox({QStringLiteral("channels")}).status, 0);
    // The date "bad" cannot be read, so the headers carry no time and the expected text does not
    // depend on a clock. The second message names a channel missing from the list.
    mac.route("GET", "/v1/messages",
              FakeResponse::json(200, R"({"messages":[)"
                                      R"({"id":"a","direction":"to_ulmarin","text":"Prêt.","status":"sent","created_at":"bad","channel_id":"c2"},)"
                                      R"({"id":"b","direction":"to_ulmarin","text":"Salut","status":"sent","created_at":"bad","channel_id":"gone"}]})"));

    const CliRun run = parvox({QStringLiteral("messages")});
    EXPECT_EQ(run.status, 0) << testing::PrintToString(run);
    // c2 appears as Ops. The unknown "gone" appears as Lead Dev, the agent's name from the
    // pairing, which here is also the name of c1.
    EXPECT_EQ(run.out, QStringLiteral("Ops\n  Prêt.\nLead Dev\n  Salut\n"));

    // One compact object a line, as the headless front end writes.
    const CliRun json = parvox({QStringLiteral("messages"), QStringLiteral("--json")});
    const QStringList lines = json.out.split(u'\n', Qt::SkipEmptyParts);
    // Checked before the lines are indexed: a missing one would make the next checks read past the
    // end of the list.
    ASSERT_EQ(lines.size(), 2) << json.out.toStdString();
    EXPECT_EQ(QJsonDocument::fromJson(lines[0].toUtf8()).object().value(u"id"), QJsonValue("a"));
    EXPECT_EQ(QJsonDocument::fromJson(lines[1].toUtf8()).object().value(u"id"), QJsonValue("b"));
}

// Every state a message can be in, as the text and the JSON say it.
TEST_F(ParvoxCli, MessagesShowTheirStates)
{
    pairWithLink();
    routeChannels();
    // Eight messages with one-letter ids: queued, queued behind a bot, transcribing with and
    // without progress, delivered note, failed turn, failed agent message, delivered agent
    // message. Their unreadable dates keep the time out of the headers.
    mac.route("GET", "/v1/messages",
              FakeResponse::json(200, R"({"messages":[)"
                                      R"({"id":"q","direction":"to_lead","text":"Tu es là ?","status":"queued","created_at":"bad","channel_id":"c1"},)"
                                      R"({"id":"w","direction":"to_lead","text":"Et toi ?","status":"queued","created_at":"bad","channel_id":"c1","waiting_for":"llama"},)"
                                      R"({"id":"t","direction":"to_lead","text":"","status":"transcribing","created_at":"bad","channel_id":"c2","audio":true,)"
                                      R"("progress":"Téléchargement du modèle de transcription : 42 %"},)"
                                      R"({"id":"n","direction":"to_lead","text":"","status":"transcribing","created_at":"bad","channel_id":"c2","audio":true},)"
                                      R"({"id":"d","direction":"to_lead","text":"Note dite","status":"delivered","created_at":"bad","channel_id":"c2","audio":true},)"
                                      R"({"id":"f","direction":"to_lead","text":"Calcule","status":"failed","created_at":"bad","channel_id":"c2",)"
                                      R"("error":"Le bot a échoué (code de sortie 3) : division\u001b[2J"},)"
                                      R"({"id":"r","direction":"to_ulmarin","text":"Le bot a échoué.","status":"failed","created_at":"bad","channel_id":"c2","error":"Le bot a échoué."},)"
                                      R"({"id":"a","direction":"to_ulmarin","text":"Voilà.","status":"delivered","created_at":"bad","channel_id":"c2"}]})"));

    const CliRun run = parvox({QStringLiteral("messages")});
    ASSERT_EQ(run.status, 0) << testing::PrintToString(run);
    // What to look for: waiting_for replaces the queue line, and progress replaces the general
    // transcription line. A failed message of one's own gives the reason and the retry command
    // with its id. The agent's failed message says just "Échec", since its text already is the
    // reason, and a delivered one says nothing. The escape character in the error comes out as the
    // visible text \e.
    EXPECT_EQ(run.out, QStringLiteral("Moi\n  Tu es là ?\n  En file d’attente\n"
                                      "Moi\n  Et toi ?\n  En attente : llama injoignable\n"
                                      "Moi · note vocale\n  (pas encore de transcription)\n"
                                      "  Transcription : Téléchargement du modèle de transcription : 42 %\n"
                                      "Moi · note vocale\n  (pas encore de transcription)\n  Transcription en cours…\n"
                                      "Moi · note vocale\n  Note dite\n  Remis\n"
                                      "Moi\n  Calcule\n  Échec : Le bot a échoué (code de sortie 3) : division\\e[2J "
                                      "(« parvox retry f » pour réessayer)\n"
                                      "Ops\n  Le bot a échoué.\n  Échec\n"
                                      "Ops\n  Voilà.\n"));

    // The JSON lines carry the same keys as the server, only where they apply.
    const CliRun json = parvox({QStringLiteral("--json"), QStringLiteral("messages")});
    const QStringList lines = json.out.split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 8) << json.out.toStdString();
    // Parses line i; the indexes follow the order of the messages in the route above.
    const auto object = [&](int i) { return QJsonDocument::fromJson(lines[i].toUtf8()).object(); };
    EXPECT_EQ(object(1).value(u"waiting_for"), QJsonValue("llama"));
    EXPECT_EQ(object(2).value(u"progress"), QJsonValue("Téléchargement du modèle de transcription : 42 %"));
    EXPECT_EQ(object(2).value(u"audio"), QJsonValue(true));
    // In JSON the escape character is kept as data: once parsed, the error equals what the server
    // sent, unlike the text output, which rewrites it.
    EXPECT_EQ(object(5).value(u"error"), QJsonValue("Le bot a échoué (code de sortie 3) : division\u001b[2J"));
    // Message 0 is plain and queued. The keys must be absent, not null or empty, so that a reader
    // can test for their presence.
    for (const char* key : {"audio", "error", "waiting_for", "progress"})
        EXPECT_FALSE(object(0).contains(QLatin1String(key))) << key;

    // One channel by name, its list fetched since none was known.
    const CliRun ops = parvox({QStringLiteral("messages"), QStringLiteral("--channel"), QStringLiteral("lead dev")});
    EXPECT_EQ(ops.out, QStringLiteral("Moi\n  Tu es là ?\n  En file d’attente\nMoi\n  Et toi ?\n  En attente : llama injoignable\n"));
    const CliRun nowhere = parvox({QStringLiteral("messages"), QStringLiteral("--channel"), QStringLiteral("Nope")});
    // A name that matches no channel is a failure of the command, status 1, not of its usage,
    // which would be 2.
    EXPECT_EQ(nowhere.status, 1);
    EXPECT_TRUE(nowhere.err.startsWith(QStringLiteral("Canal inconnu : « Nope »"))) << nowhere.err.toStdString();
}

// Right after pairing, no channel list is kept yet: a command that names one fetches it.
TEST_F(ParvoxCli, ChannelsAreFetchedWhenACommandNeedsThem)
{
    pairWithLink();
    // Routed but not asked for: no "channels" run comes first, so the send below has to fetch the
    // list itself.
    routeChannels();
    mac.route("POST", "/v1/messages",
              FakeResponse::json(201, R"({"id":"m1","direction":"to_lead","text":"x","status":"queued","created_at":"bad","channel_id":"c2"})"));
    // "ops" is turned into an id before sending, so the Mac receives c2 and not the name typed.
    const CliRun named = parvox({QStringLiteral("send"), QStringLiteral("--channel"), QStringLiteral("ops"), QStringLiteral("x")});
    ASSERT_EQ(named.status, 0) << testing::PrintToString(named);
    EXPECT_EQ(QJsonDocument::fromJson(mac.lastRequest().body).object().value(u"channelId"), QJsonValue("c2"));

    // Unpairing also drops the channel list that the send above made the client keep. Pairing
    // again gives back a client that knows no channel.
    ASSERT_EQ(parvox({QStringLiteral("unpair")}).status, 0);
    pairWithLink();
    // Removes the pairing request, so that request 0 below is the first one of the send.
    mac.clearRequests();
    ASSERT_EQ(parvox({QStringLiteral("send"), QStringLiteral("x")}).status, 0);
    // The list is asked for before the message is posted, as the message needs the id of a
    // channel.
    EXPECT_EQ(mac.requests().value(0).path, "/v1/channels");
    EXPECT_EQ(QJsonDocument::fromJson(mac.lastRequest().body).object().value(u"channelId"), QJsonValue("c1"))
        << "the current channel, the first of the Mac's list";

    // Forgets the list once more, this time for a command that moves relative to the current
    // channel.
    ASSERT_EQ(parvox({QStringLiteral("unpair")}).status, 0);
    pairWithLink();
    // With nothing chosen the starting point is c1, and going back from the first channel wraps
    // round to the last, c2.
    EXPECT_EQ(parvox({QStringLiteral("channel"), QStringLiteral("select"), QStringLiteral("previous")}).out,
              QStringLiteral("Canal courant : Ops (c2)\n"));
}

TEST_F(ParvoxCli, RetryAsksTheMacToRunAFailedTurnAgain)
{
    pairWithLink();
    // The id holds a space, so the route shows how it must travel: encoded as %20 within the path.
    mac.route("POST", "/v1/messages/m%201/retry",
              FakeResponse::json(200, R"({"id":"m 1","direction":"to_lead","text":"Calcule","status":"queued","created_at":"bad"})"));
    const CliRun run = parvox({QStringLiteral("retry"), QStringLiteral("m 1")});
    EXPECT_EQ(run.status, 0) << testing::PrintToString(run);
    // The message is shown in its new state, queued, as the Mac answered it.
    EXPECT_EQ(run.out, QStringLiteral("Moi\n  Calcule\n  En file d’attente\n"));
    EXPECT_EQ(mac.lastRequest().method, "POST");
    // The id is in the path; the body carries no field.
    EXPECT_EQ(QJsonDocument::fromJson(mac.lastRequest().body).object(), QJsonObject());
    EXPECT_EQ(mac.lastRequest().header("authorization"), "Bearer " + deviceToken);

    // When the Mac refuses, its own message is all that is printed, without the hint about pairing
    // that a 401 brings.
    mac.route("POST", "/v1/messages/m2/retry", FakeResponse::json(409, R"({"error":{"message":"Ce message n’a pas échoué."}})"));
    const CliRun refused = parvox({QStringLiteral("retry"), QStringLiteral("m2")});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, QStringLiteral("Ce message n’a pas échoué.\n"));
    // Without an id the command line itself is wrong, which is status 2; the refusal above was 1.
    EXPECT_EQ(parvox({QStringLiteral("retry")}).status, 2);
}

TEST_F(ParvoxCli, SyncsPushAndHandsTheNewRegistrationToTheMac)
{
    pairWithLink();
    mac.route("POST", "/relay/v1/register", FakeResponse::json(201, R"({"id":"reg-1","secret":"relay-secret"})"));
    // 204 has no body, and the sync must take that as success.
    mac.route("POST", "/v1/push-registration", FakeResponse::json(204, ""));

    const CliRun run = parvox({QStringLiteral("push"), QStringLiteral("sync"), QStringLiteral("--platform"),
                            QStringLiteral("linux"), QStringLiteral("--ptt"), QStringLiteral("ptt-1")});
    EXPECT_EQ(run.status, 0) << testing::PrintToString(run);
    // The last request goes to the Mac: the relay has to be asked first, since the id and secret
    // handed over are the ones it returns.
    EXPECT_EQ(mac.lastRequest().path, "/v1/push-registration");
    EXPECT_EQ(QJsonDocument::fromJson(mac.lastRequest().body).object(),
              (QJsonObject{{"id", "reg-1"}, {"secret", "relay-secret"}}));
    // The relay's secret is passed on to the Mac but not shown to the user.
    EXPECT_FALSE(run.out.contains(QStringLiteral("relay-secret")));
}

TEST_F(ParvoxCli, FailuresGoToStandardErrorWithStatus1)
{
    // Runs before any pairing, so there is no server to ask and the message points at the command
    // to start with.
    const CliRun unpaired = parvox({QStringLiteral("messages")});
    EXPECT_EQ(unpaired.status, 1);
    EXPECT_EQ(unpaired.err, QStringLiteral("Aucun Mac appairé : lancez d’abord « parvox pair ».\n"));

    pairWithLink();
    // A 401 gets two lines: the server's reason, then what to do about it. The pairing itself is
    // still stored at this point.
    mac.route("GET", "/v1/messages", FakeResponse::json(401, R"({"error":{"message":"Appareil révoqué."}})"));
    const CliRun revoked = parvox({QStringLiteral("messages")});
    EXPECT_EQ(revoked.status, 1);
    EXPECT_EQ(revoked.out, QString());
    EXPECT_EQ(revoked.err, QStringLiteral("Appareil révoqué.\nLe Mac ne reconnaît plus cet appareil (révoqué ?) : "
                                          "appairez-le de nouveau avec « parvox pair ».\n"));

    const CliRun badLink = parvox({QStringLiteral("pair"), QStringLiteral("PARVOX://pair?u=https%3A%2F%2Fmac&s=x")});
    EXPECT_EQ(badLink.status, 1);
    EXPECT_EQ(badLink.err, QStringLiteral("Lien d’appairage invalide.\n"));

    // No speech service to say it: the text was not spoken, and the run says so.
    home.setEnv("SPEECHD_ADDRESS", "unix_socket:" + (home.path() + "/absent/speechd.sock").toUtf8());
    const CliRun unspoken = parvox({QStringLiteral("say"), QStringLiteral("Bonjour")});
    EXPECT_EQ(unspoken.status, 1);
    EXPECT_EQ(unspoken.err, QStringLiteral("Le texte n’a pas été dit : la synthèse vocale (Speech Dispatcher) est "
                                           "injoignable ou l’a interrompu.\n"));
}

// One line saying what is wrong and one pointing at the help that fits; nothing reaches the Mac.
TEST_F(ParvoxCli, WrongUsageExitsWith2WithOneLineAndAHint)
{
    // One wrong command line, the sentence expected for it and the help it should point to.
    struct Case {
        QStringList arguments;
        QString line;
        QString hint;
    };
    const QString general = QStringLiteral("Voir « parvox help ».");
    // The hint names the closest help there is: "push sync" for a mistake in that command,
    // "channel" for a group without its subcommand, and the general help when no command was
    // recognised. The last case shows that an argument is escaped before it is repeated on the
    // terminal.
    const QList<Case> cases = {
        {{}, QStringLiteral("Commande manquante."), general},
        {{"frobnicate"}, QStringLiteral("Commande inconnue : frobnicate"), general},
        {{"help", "frobnicate"}, QStringLiteral("Commande inconnue : frobnicate"), general},
        {{"channel"}, QStringLiteral("Sous-commande manquante pour « channel »."), QStringLiteral("Voir « parvox help channel ».")},
        {{"send"}, QStringLiteral("Donnez un texte, un fichier audio (--audio) ou les deux."), QStringLiteral("Voir « parvox help send ».")},
        {{"mute", "--minutes", "dix"}, QStringLiteral("--minutes attend un nombre entier de minutes, plus grand que zéro."),
         QStringLiteral("Voir « parvox help mute ».")},
        {{"mute", "--minutes"}, QStringLiteral("L’option --minutes attend une valeur."), QStringLiteral("Voir « parvox help mute ».")},
        {{"pair", "--code", "123456"}, QStringLiteral("Donnez un lien d’appairage, ou --code et --server."),
         QStringLiteral("Voir « parvox help pair ».")},
        {{"pair", "--insecure-storage=oui", "-"}, QStringLiteral("L’option --insecure-storage ne prend pas de valeur."),
         QStringLiteral("Voir « parvox help pair ».")},
        {{"push", "sync"}, QStringLiteral("« push sync » demande --platform <plateforme>."), QStringLiteral("Voir « parvox help push sync ».")},
        {{"push", "sync", "--platform", "linux", "--ptt", "a", "--ptt-file", "-"},
         QStringLiteral("Donnez --ptt ou --ptt-file, pas les deux."), QStringLiteral("Voir « parvox help push sync ».")},
        {{"me", "--verbose", "x"}, QStringLiteral("Option inconnue pour « me » : --verbose"), QStringLiteral("Voir « parvox help me ».")},
        {{"message", "a", "b"}, QStringLiteral("Trop d’arguments pour « message »."), QStringLiteral("Voir « parvox help message ».")},
        {{"-x"}, QStringLiteral("Option inconnue : -x"), general},
        {{"--frobnicate"}, QStringLiteral("Option inconnue : --frobnicate"), general},
        {{"\x1b[2J"}, QStringLiteral("Commande inconnue : \\e[2J"), general},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(u' ').toStdString());
        const CliRun run = parvox(c.arguments);
        // 2 is kept for wrong usage, so that a script can tell it from a command that ran and
        // failed with 1.
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, QString());
        EXPECT_EQ(run.err, QStringLiteral("parvox : ") + c.line + u'\n' + c.hint + u'\n');
        // No case pairs first, and none may contact the Mac: the arguments are checked before
        // anything is sent.
        EXPECT_EQ(mac.requestCount(), 0);
    }
}

// The options people expect, channels by name, hints after a refusal and the server's text
// escaped, in the order a user would meet them.
TEST_F(ParvoxCli, OptionsNamesHintsAndEscapes)
{
    pairWithLink();
    // c3 has a name with a terminal sequence and a line break that imitates a heading of the
    // output. c4 and c5 differ by case alone, which makes their name ambiguous.
    mac.route("GET", "/v1/channels",
              FakeResponse::json(200, R"({"channels":[{"id":"c1","name":"Lead Dev"},{"id":"c2","name":"Ops"},)"
                                      R"({"id":"c3","name":"\u001b]0;pwned\u0007Evil\nAppareils (0) :"},)"
                                      R"({"id":"c4","name":"Twin"},{"id":"c5","name":"twin"}]})"));
    // Each send gets this answer, whatever channel it names; its text holds a terminal sequence
    // that must be shown, not obeyed.
    mac.route("POST", "/v1/messages",
              FakeResponse::json(201, R"({"id":"m1","direction":"to_lead","text":"Tiens\u001b]52;c;ZXZpbA==\u0007",)"
                                      R"("status":"sent","created_at":"bad","channel_id":"c2"})"));
    // The error text of a refusal is escaped in the same way as a message.
    mac.route("GET", "/v1/me", FakeResponse::json(401, R"({"error":{"message":"Appareil non autorisé.\u001b[2J"}})"));

    struct Case {
        QStringList arguments;
        int status;
        QString out; // a trailing "…" means "starts with"
        QString err;
        QByteArray sentChannel = {}; // "channelId" of the message sent, when one is
    };
    const QString version = QStringLiteral("parvox " PARVOX_VERSION "\n");
    // The cases share one pairing and run in order, so a case sees the channel chosen by an
    // earlier one. "twin" is refused although it is exactly the name of c5: names are compared
    // without case, so c4 matches too and the ids have to settle it. "OPS" becomes c2, while c9,
    // which is not in the list, is sent to the Mac as given.
    const QList<Case> cases = {
        {{"--version"}, 0, version, {}},
        {{"help", "send"}, 0, QStringLiteral("Utilisation : parvox [--json] send <texte>…"), {}},
        {{"send", "--help"}, 0, QStringLiteral("Utilisation : parvox [--json] send <texte>…"), {}},
        {{"help"}, 0, QStringLiteral("Utilisation : parvox [--json] <commande> [arguments]…"), {}},
        // A group's help covers each of its commands.
        {{"help", "push"}, 0, QStringLiteral("Utilisation : parvox [--json] push configure|sync|open [arguments]\n\npush configure…"), {}},
        {{"push", "--help"}, 0, QStringLiteral("Utilisation : parvox [--json] push configure|sync|open…"), {}},
        {{"help", "channel"}, 0, QStringLiteral("Utilisation : parvox [--json] channel select [arguments]…"), {}},
        {{"channels"}, 0,
         QStringLiteral("* c1 · Lead Dev\n  c2 · Ops\n  c3 · \\e]0;pwned\\x07Evil\\nAppareils (0) :\n  c4 · Twin\n  c5 · twin\n"), {}},
        {{"channel", "select", "ops"}, 0, QStringLiteral("Canal courant : Ops (c2)\n"), {}},
        {{"channel", "select", "c1"}, 0, QStringLiteral("Canal courant : Lead Dev (c1)\n"), {}},
        {{"channel", "select", "twin"}, 1, {},
         QStringLiteral("Plusieurs canaux s’appellent « twin » : choisissez-le par son id (c4, c5).\n")},
        {{"channel", "select", "Nope"}, 1, {},
         QStringLiteral("Canal inconnu : « Nope » (ni un id ni un nom des canaux du Mac ; « parvox channels » les liste).\n")},
        {{"send", "--channel", "OPS", "Salut"}, 0, QStringLiteral("Moi\n  Tiens\\e]52;c;ZXZpbA==\\x07\n"), {}, "c2"},
        {{"send", "--channel", "c9", "Salut"}, 0, QStringLiteral("Moi…"), {}, "c9"},
        {{"--json", "channel", "select", "Ops"}, 0, QStringLiteral("{\"id\":\"c2\",\"name\":\"Ops\"}\n"), {}},
        {{"me"}, 1, {},
         QStringLiteral("Appareil non autorisé.\\e[2J\nLe Mac ne reconnaît plus cet appareil (révoqué ?) : appairez-le de "
                        "nouveau avec « parvox pair ».\n")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(u' ').toStdString());
        // The server is common to all cases; clearing it makes lastRequest the message sent by
        // this one.
        mac.clearRequests();
        const CliRun run = parvox(c.arguments);
        EXPECT_EQ(run.status, c.status) << testing::PrintToString(run);
        // The ellipsis is cut off before the comparison, so "Moi…" asks just for an output
        // starting with "Moi". Any other text has to match in full.
        if (c.out.endsWith(u'…'))
            EXPECT_TRUE(run.out.startsWith(c.out.chopped(1))) << run.out.toStdString();
        else
            EXPECT_EQ(run.out, c.out);
        // Compared in full in every case: an empty expectation means that nothing may be written
        // to standard error.
        EXPECT_EQ(run.err, c.err);
        if (!c.sentChannel.isEmpty())
            EXPECT_EQ(QJsonDocument::fromJson(mac.lastRequest().body).object().value(u"channelId").toString().toUtf8(),
                      c.sentChannel);
    }
}

TEST_F(ParvoxCli, ChannelsTheServerDropsAreNoLongerCurrent)
{
    pairWithLink();
    routeChannels();
    ASSERT_EQ(parvox({QStringLiteral("channels")}).status, 0);
    // Makes Ops current, so that its disappearance from the next list concerns the user.
    ASSERT_EQ(parvox({QStringLiteral("channel"), QStringLiteral("select"), QStringLiteral("Ops")}).status, 0);

    // Ops is gone: the next list says so and moves on.
    mac.route("GET", "/v1/channels", FakeResponse::json(200, R"({"channels":[{"id":"c1","name":"Lead Dev"}]})"));
    // The list stays on standard output and the notice goes to standard error, so a program
    // reading the channels is not disturbed by it.
    const CliRun fewer = parvox({QStringLiteral("channels")});
    EXPECT_EQ(fewer.out, QStringLiteral("* c1 · Lead Dev\n"));
    EXPECT_EQ(fewer.err, QStringLiteral("Le canal « Ops » n’existe plus sur le Mac ; canal courant : Lead Dev (c1).\n"));

    // Nothing left: no current channel, and a message goes without one.
    mac.route("GET", "/v1/channels", FakeResponse::json(200, R"({"channels":[]})"));
    // The previous run had moved on to Lead Dev, which is why that is the name reported as gone
    // here.
    EXPECT_EQ(parvox({QStringLiteral("channels")}).err,
              QStringLiteral("Le canal « Lead Dev » n’existe plus sur le Mac ; plus de canal courant.\n"));
    mac.route("POST", "/v1/messages",
              FakeResponse::json(201, R"({"id":"m1","direction":"to_lead","text":"x","status":"sent","created_at":"bad"})"));
    ASSERT_EQ(parvox({QStringLiteral("send"), QStringLiteral("x")}).status, 0);
    // The key is left out entirely; no empty or stale id is sent.
    EXPECT_FALSE(QJsonDocument::fromJson(mac.lastRequest().body).object().contains(u"channelId"));

    // A send to a current channel the server has dropped since clears it too.
    routeChannels();
    // Brings both channels back and selects c2 again, so that the client's stored list is out of
    // date when the routes change below.
    ASSERT_EQ(parvox({QStringLiteral("channels")}).status, 0);
    ASSERT_EQ(parvox({QStringLiteral("channel"), QStringLiteral("select"), QStringLiteral("c2")}).status, 0);
    // The Mac refuses the message and its list no longer has c2. The client has to fetch that list
    // after the 404 to find out that the channel is gone.
    mac.route("POST", "/v1/messages", FakeResponse::json(404, R"({"error":{"message":"Canal introuvable."}})"));
    mac.route("GET", "/v1/channels", FakeResponse::json(200, R"({"channels":[{"id":"c1","name":"Lead Dev"}]})"));
    const CliRun refused = parvox({QStringLiteral("send"), QStringLiteral("x")});
    EXPECT_EQ(refused.status, 1);
    // The notice about the channel comes first, then the server's reason. The message is not sent
    // again to the new current channel: the run fails and the user decides.
    EXPECT_EQ(refused.err, QStringLiteral("Le canal « Ops » n’existe plus sur le Mac ; canal courant : Lead Dev (c1).\n"
                                          "Canal introuvable.\n"));
}

TEST_F(ParvoxCli, SecretsComeFromStandardInputOrFiles)
{
    // This answer has no push block, so the relay is configured separately further down.
    mac.route("POST", "/v1/pair", FakeResponse::json(200, R"({"deviceId":"dev-1","token":")" + deviceToken + R"("})"));
    // The link comes with a line feed, as "echo" would write it. The secret checked below has
    // none, so the line ending was removed.
    const CliRun paired = parvox({QStringLiteral("pair"), QStringLiteral("-")}, link().toUtf8() + "\n");
    ASSERT_EQ(paired.status, 0) << testing::PrintToString(paired);
    EXPECT_EQ(QJsonDocument::fromJson(mac.lastRequest().body).object().value(u"secret"), QJsonValue("pairing-secret"));
    EXPECT_EQ(Keychain::load(Keychain::tokenAccount), QString::fromLatin1(deviceToken));

    pushRelayOnTheMac();
    QFile ptt(home.path() + QStringLiteral("/ptt"));
    ASSERT_TRUE(ptt.open(QIODevice::WriteOnly));
    // Ends with a line feed, like a file saved by an editor; the token registered below is without
    // it.
    ptt.write("ptt-from-file\n");
    ptt.close();
    // One token from a file and one from "-", in the same command.
    const CliRun synced = parvox({"push", "sync", "--platform", "linux", "--ptt-file", ptt.fileName(), "--alert-file", "-"},
                                 "alert-from-stdin");
    ASSERT_EQ(synced.status, 0) << testing::PrintToString(synced);
    // A sync sends two requests, first to the relay and then to the Mac, so the registration at
    // the relay is the last but one.
    const auto registered = mac.requests().value(mac.requestCount() - 2);
    EXPECT_EQ(QJsonDocument::fromJson(registered.body).object(),
              (QJsonObject{{"platform", "linux"}, {"pttToken", "ptt-from-file"}, {"alertToken", "alert-from-stdin"}}));

    // The help says why.
    EXPECT_TRUE(parvox({QStringLiteral("help"), QStringLiteral("pair")}).out.contains(QStringLiteral("visible des autres utilisateurs")));
    EXPECT_TRUE(parvox({QStringLiteral("push"), QStringLiteral("sync"), QStringLiteral("--help")})
                    .out.contains(QStringLiteral("visible des autres utilisateurs")));
}

TEST_F(ParvoxCli, PairingWithoutASecretStoreKeepsTheCodeUnlessTheUserChoosesAFile)
{
    // No session bus, so no Secret Service.
    home.setEnv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (home.path() + "/no-bus").toUtf8());
    // The store is tried before the code is used: a pairing code spent on a token that cannot be
    // kept would be lost.
    const CliRun refused = parvox({QStringLiteral("pair"), link()});
    EXPECT_EQ(refused.status, 1);
    EXPECT_TRUE(refused.err.startsWith(QStringLiteral("Aucun trousseau utilisable pour garder le jeton de l’appareil : le "
                                                      "code d’appairage n’a pas été utilisé.")))
        << refused.err.toStdString();
    // The message also names something the user can install to get a secret store.
    EXPECT_TRUE(refused.err.contains(QStringLiteral("gnome-keyring")));
    EXPECT_EQ(mac.requestCount(), 0) << "the code is not spent";

    mac.route("POST", "/v1/pair", FakeResponse::json(200, R"({"deviceId":"dev-1","token":")" + deviceToken + R"("})"));
    // The same link works now, as the refused run sent nothing. The option is the user's explicit
    // agreement to a token in a file.
    const CliRun paired = parvox({QStringLiteral("pair"), QStringLiteral("--insecure-storage"), link()});
    ASSERT_EQ(paired.status, 0) << testing::PrintToString(paired);
    const QString file = home.configHome() + QStringLiteral("/parvox/device-token");
    // The user is told where the token is and with what mode, but the token itself is not printed,
    // as checked below.
    EXPECT_TRUE(paired.out.contains(QStringLiteral("dans le fichier %1 (mode 0600").arg(file))) << paired.out.toStdString();
    // Removes the read and write bits of the owner, which Qt also reports as those of the current
    // user. Nothing may remain: no access for group or others, and no execute bit.
    EXPECT_EQ(QFile(file).permissions() & ~(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser),
              QFileDevice::Permissions());
    EXPECT_FALSE(paired.out.contains(QString::fromLatin1(deviceToken)));

    mac.route("GET", "/v1/me", FakeResponse::json(200, R"({"muted":false})"));
    ASSERT_EQ(parvox({QStringLiteral("me")}).status, 0);
    // The token comes back from the file, as there is still no secret store in this environment.
    EXPECT_EQ(mac.lastRequest().header("Authorization"), "Bearer " + deviceToken);

    // unpair forgets it all, file included.
    const CliRun unpaired = parvox({QStringLiteral("unpair")});
    EXPECT_EQ(unpaired.status, 0);
    EXPECT_FALSE(QFile::exists(file));
    // After unpair, the client is back to the message of one that was not paired.
    EXPECT_EQ(parvox({QStringLiteral("me")}).err, QStringLiteral("Aucun Mac appairé : lancez d’abord « parvox pair ».\n"));
}

TEST_F(ParvoxCli, UnpairForgetsTheTokenAndSettings)
{
    pairWithLink();
    routeChannels();
    // Stores a channel list and a current channel, so that unpair has these to forget along with
    // the token and the relay.
    ASSERT_EQ(parvox({QStringLiteral("channels")}).status, 0);
    const CliRun unpaired = parvox({QStringLiteral("--json"), QStringLiteral("unpair")});
    EXPECT_EQ(unpaired.out, QStringLiteral("{\"unpaired\":true}\n"));
    EXPECT_EQ(Keychain::load(Keychain::tokenAccount), std::nullopt);
    // The push key goes with the token: it came from the same pairing.
    EXPECT_EQ(Keychain::load(Keychain::pushKeyAccount), std::nullopt);
    const QJsonObject settings =
        QJsonDocument::fromJson(parvox({QStringLiteral("--json"), QStringLiteral("settings")}).out.toUtf8()).object();
    // QJsonValue() is null, which is not equal to the undefined value of a missing key. So the
    // settings keep these keys and give them as null.
    EXPECT_EQ(settings.value(u"server"), QJsonValue());
    EXPECT_EQ(settings.value(u"channel"), QJsonValue());
    EXPECT_EQ(settings.value(u"pushUrl"), QJsonValue());
    // "Lead Dev" from the pairing is gone and the default name is back.
    EXPECT_EQ(settings.value(u"agentName"), QJsonValue("Agent"));
}

TEST_F(ParvoxCli, DiagnosticLinesOutliveEachRun)
{
    // Each run is its own process: a line is on disk by the time the process has ended.
    ASSERT_EQ(parvox({QStringLiteral("diag"), QStringLiteral("première")}).status, 0);
    ASSERT_EQ(parvox({QStringLiteral("diag"), QStringLiteral("deuxième")}).status, 0);
    const CliRun shown = parvox({QStringLiteral("diag")});
    ASSERT_EQ(shown.status, 0);
    // The outer line feed is trimmed first, as it would otherwise give an empty third line.
    const QStringList lines = shown.out.trimmed().split(u'\n');
    ASSERT_EQ(lines.size(), 2) << shown.out.toStdString();
    // The most recent line comes first. The text is preceded by other content that changes from
    // run to run, so only the end of each line is compared.
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral(" deuxième")));
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral(" première")));
}

} // namespace
