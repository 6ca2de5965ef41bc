// The model following the real server's events: nothing in these tests calls refresh.
#include "ModelFixtures.h"

#include "headless/HeadlessFrontEnd.h"
#include "model/MacModel.h"

#include "FakeHttpServer.h"
#include "RunTask.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace ParvoxLead;
using ParvoxTest::FakeResponse;

namespace {

// Listening without a port number lets the system choose one. The probe closes when the function
// returns, which releases the port for the server that is about to bind it.
quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    return probe.serverPort();
}

// The bundled server from the source tree, on its own port and data directory.
class RealServer {
public:
    // Starts the server and returns once its output names the address it listens on, or once the
    // process has ended. It does not fail by itself when the start goes wrong; listeningModel
    // checks for that through the model's state. Bots are written to the data directory before the
    // start, so the server finds them there.
    explicit RealServer(int pairingTtlMs = 0, const QByteArray& bots = {})
    {
        if (!bots.isEmpty()) {
            QFile file(data.path() + "/bots.json");
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(bots);
        }
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Settings from the developer's shell would otherwise change the server under test. The
        // keys come as a separate list, so removing entries during the loop does not disturb it.
        for (const QString& key : env.keys()) {
            if (key.startsWith("PARVOX_"))
                env.remove(key);
        }
        port = freePort();
        env.insert("PARVOX_PORT", QString::number(port));
        env.insert("PARVOX_DATA_DIR", data.path());
        // Must be the token that modelOptions gives the model and that the hand-made requests
        // below send.
        env.insert("PARVOX_CONTROL_TOKEN", "test-token");
        // Zero leaves the variable unset, and the server keeps its own lifetime for codes.
        if (pairingTtlMs > 0)
            env.insert("PARVOX_PAIRING_TTL_MS", QString::number(pairingTtlMs));
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(PARVOX_SERVER_DIR);
        // With both outputs in one, the address line is found whichever of them it is written to,
        // and a failed test can print everything the server said.
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(PARVOX_NODE_EXECUTABLE, {"--disable-warning=ExperimentalWarning", "src/main.ts"});
        // Output is accumulated because the address may arrive cut in two between reads. Watching
        // the process state as well ends the wait early when the server dies at startup.
        ParvoxTest::waitUntil([this] {
            output += process.readAll();
            return output.contains("127.0.0.1:" + QByteArray::number(port)) || process.state() == QProcess::NotRunning;
        }, 15000);
    }
    // Asks for a normal stop first and kills the process only after five seconds. The last wait
    // makes sure that a killed process is gone before its data directory is removed.
    ~RealServer()
    {
        process.closeWriteChannel(); // the server stops when its stdin closes
        if (!process.waitForFinished(5000))
            process.kill();
        process.waitForFinished();
    }

    // A phone pairing with code, as POST /v1/pair does it; returns the HTTP status.
    int pair(const QString& code)
    {
        QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1/v1/pair").arg(port)));
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        const QJsonObject body{{"name", "Téléphone"}, {"platform", "android"}, {"code", code}};
        QNetworkReply* reply = network.post(request, QJsonDocument(body).toJson());
        ParvoxTest::waitUntil([reply] { return reply->isFinished(); }, 10000);
        // Without an HTTP answer the attribute is empty and this gives 0, which no test takes for
        // a successful pairing.
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        reply->deleteLater();
        return status;
    }

    // Declared before the process so that it is destroyed after it: members go in reverse order,
    // and the directory must outlast the server that uses it.
    QTemporaryDir data;
    QProcess process;
    QByteArray output;
    quint16 port = 0;
    QNetworkAccessManager network;
};

// Returns a model that has adopted the running server. autoStart is off in these options, so an
// active state means this server was found, not that another was launched. The tests declare the
// model after the server, so it is destroyed first and does not see the server stop.
std::unique_ptr<MacModel> listeningModel(RealServer& server, const ParvoxTest::TempHome& home)
{
    auto model = std::make_unique<MacModel>(ParvoxTest::modelOptions(server.port, home.path()));
    ParvoxTest::runTask(model->start()); // its first fetch waits for the stream to open
    EXPECT_TRUE(model->state().isActive()) << server.output.toStdString();
    return model;
}

} // namespace

TEST(MacModelEventsTest, APairingShowsTheDeviceAndClearsTheUsedCode)
{
    ParvoxTest::TempHome home;
    RealServer server;
    auto model = listeningModel(server, home);
    ASSERT_TRUE(model->pairing());
    ASSERT_TRUE(model->devices().isEmpty());

    // The phone talks to the server directly, so the model can learn of the pairing only from the
    // event stream.
    ASSERT_EQ(server.pair(model->pairing()->code), 200);
    EXPECT_TRUE(ParvoxTest::waitUntil([&] { return model->devices().size() == 1 && !model->pairing(); }))
        << "devices " << model->devices().size() << ", code still shown: " << model->pairing().has_value();
    EXPECT_EQ(model->devices().value(0).name, "Téléphone");
    EXPECT_TRUE(model->pairingSpent()) << "the panel offers a new code rather than a first one";

    // Revoked from elsewhere (another instance, the command line): the list follows too.
    QNetworkRequest revoke(QUrl(QStringLiteral("http://127.0.0.1:%1/internal/devices/%2/revoke").arg(server.port).arg(model->devices()[0].id)));
    revoke.setRawHeader("Authorization", "Bearer test-token");
    // The reply is not looked at, since success shows in the model's list. It belongs to the
    // network manager, which frees it at the end.
    server.network.post(revoke, QByteArray());
    EXPECT_TRUE(ParvoxTest::waitUntil([&] { return model->devices().isEmpty(); }));
}

TEST(MacModelEventsTest, AnExpiredCodeIsReplacedWithoutDevicesAndClearedWithThem)
{
    ParvoxTest::TempHome home;
    // A lifetime of about a second and a half lets codes expire within the test; it is scaled to
    // leave slow machines more time.
    RealServer server(ParvoxTest::scaledMs(1500));
    auto model = listeningModel(server, home);
    ASSERT_TRUE(model->pairing());
    // A copy, because the model replaces its pairing when the code expires and a reference would
    // then no longer show the first one.
    const Pairing first = *model->pairing();
    EXPECT_TRUE(ParvoxTest::waitUntil([&] { return model->pairing() && model->pairing()->code != first.code; }, 15000))
        << "no device is paired: the expired code gives way to a new one";

    ASSERT_EQ(server.pair(model->pairing()->code), 200);
    ASSERT_TRUE(ParvoxTest::waitUntil([&] { return model->devices().size() == 1 && !model->pairing(); }));
    // With a device paired the model does not ask for a code by itself, so the test asks for one
    // in order to watch it expire.
    ParvoxTest::runTask(model->newPairingTask());
    ASSERT_TRUE(model->pairing());
    EXPECT_TRUE(ParvoxTest::waitUntil([&] { return !model->pairing(); }, 15000))
        << "with a device paired, an expired code is just taken off the screen";
}

TEST(MacModelEventsTest, ChannelLinesSentTheMomentTheServerIsUpAreAllKeptInOrder)
{
    QJsonArray bots;
    // Numbers are padded to two digits, so 7 gives bot-07, and the names sort the same way as the
    // numbers.
    for (int i = 0; i < 20; ++i)
        bots.append(QJsonObject{{"name", QStringLiteral("bot-%1").arg(i, 2, 10, QChar(u'0'))}, {"kind", "echo"}});
    ParvoxTest::TempHome home;
    // Zero keeps the server's own code lifetime; this test is only about the bots it is given.
    RealServer server(0, QJsonDocument(bots).toJson());
    auto options = ParvoxTest::modelOptions(server.port, home.path());
    options.autoStart = true;
    MacModel model(options);
    FILE* out = tmpfile();
    FILE* errors = tmpfile();
    HeadlessFrontEnd front(model, HeadlessFrontEnd::Format::text, out, -1);
    front.setErrorOutput(errors);
    // Typed before the model knows a single bot, in the reverse of their order, all at once:
    // each waits for the bots, then for the one before it, and is saved on its result.
    for (int i = 19; i >= 0; --i)
        front.execute(QStringLiteral("channel bot-%1 on").arg(i, 2, 10, QChar(u'0')));
    // No bot has this name, so the line must add no channel and leave only an error message,
    // checked at the end.
    front.execute("channel nosuchbot on");
    // If two lines started from the same list, the later save would drop the channel of the
    // earlier one and the count would stay below 20.
    ASSERT_TRUE(ParvoxTest::waitUntil([&] { return model.channels().size() == 20; }, 20000)) << model.channels().size();

    QStringList targets;
    for (const Channel& channel : model.channels())
        targets.append(channel.target);
    QStringList expected;
    for (const QJsonValue& bot : bots)
        expected.append(bot.toObject().value("name").toString());
    // Comparing the complete lists catches a wrong order, a missing bot and a duplicate together.
    EXPECT_EQ(targets, expected) << "the bots' order, whatever the order of the lines";

    QNetworkRequest saved(QUrl(QStringLiteral("http://127.0.0.1:%1/internal/channels").arg(server.port)));
    saved.setRawHeader("Authorization", "Bearer test-token");
    // Asks the server itself, since the model's list alone would not show that the last save holds
    // all twenty channels.
    QNetworkReply* reply = server.network.get(saved);
    ASSERT_TRUE(ParvoxTest::waitUntil([&] { return reply->isFinished(); }));
    EXPECT_EQ(QJsonDocument::fromJson(reply->readAll()).object().value("channels").toArray().size(), 20);
    reply->deleteLater();

    // The refusal may be written after the twentieth channel has appeared, so the test waits until
    // the error file is no longer empty.
    ASSERT_TRUE(ParvoxTest::waitUntil([&] {
        fflush(errors);
        return ftell(errors) > 0;
    }));
    rewind(errors);
    char line[256] = {};
    ASSERT_TRUE(fgets(line, sizeof line, errors));
    // This is the first line of the error file, so a complaint about any of the twenty valid bots
    // written before it would fail here too.
    EXPECT_STREQ(line, "Bot inconnu : nosuchbot (voir la liste des bots)\n");
    fclose(out);
    fclose(errors);
}

// Fixture with fixed answers and no route for the event stream; a test that wants events adds the
// route itself before it starts the model.
class MacModelFakeEventsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.listen());
        server.route("GET", "/health", FakeResponse::json(200, R"({"ok":true})"));
        server.route("GET", "/internal/devices", FakeResponse::json(200, R"({"devices":[]})"));
        server.route("GET", "/internal/channels", FakeResponse::json(200, R"({"channels":[]})"));
        server.route("GET", "/internal/zeld-bots", FakeResponse::json(200, R"({"bots":[]})"));
        server.route("POST", "/internal/pairing-code", FakeResponse::json(200, R"({"code":"ABC123","expires":"2030-01-01T00:00:00.000Z"})"));
        auto options = ParvoxTest::modelOptions(server.port(), home.path());
        // The fake's stream ends at once: its reopening, a second later, is not what these count.
        options.lateServerProbeMs = 600000;
        model = std::make_unique<MacModel>(options);
    }

    // Counts the requests made so far for exactly this path, whatever their method, which is how
    // these tests measure what a refresh costs.
    int count(const QByteArray& path) const
    {
        int n = 0;
        for (const auto& request : server.requests())
            n += request.path == path ? 1 : 0;
        return n;
    }

    ParvoxTest::TempHome home;
    ParvoxTest::FakeHttpServer server;
    std::unique_ptr<MacModel> model;
};

TEST_F(MacModelFakeEventsTest, AServerWithoutEventsIsAskedOnceAndNothingElseChanges)
{
    ParvoxTest::runTask(model->start());
    ASSERT_TRUE(ParvoxTest::waitUntil([&] { return count("/internal/events") == 1; }));
    // The missing stream must cost no second fetch and, as checked below, neither the pairing code
    // nor the error state may be affected.
    EXPECT_EQ(count("/internal/devices"), 1);
    EXPECT_EQ(model->pairing()->code, "ABC123");
    EXPECT_FALSE(model->error());
}

TEST_F(MacModelFakeEventsTest, ABurstOfEventsCostsTwoRefreshesAndAnotherInstancesCodeIsLeftAlone)
{
    // Unlike the stream in the delta tests, this one sends its whole body and ends. Its events
    // carry neither a number nor the changed data, so the model can only fetch again.
    FakeResponse stream{200, {}, "text/event-stream"};
    for (int i = 0; i < 5; ++i)
        stream.body += "event: devices\ndata: {\"reason\":\"seen\"}\n\n";
    // The event names no code, only an expiry: 2031 here against 2030 for the code the model
    // holds, which is how the two can be told apart.
    stream.body += "event: pairing\ndata: {\"reason\":\"used\",\"expires\":\"2031-01-01T00:00:00.000Z\"}\n\n";
    server.route("GET", "/internal/events", stream);
    ParvoxTest::runTask(model->start());
    // The bots are fetched with each refresh, so three requests for them mean that the start's
    // refresh and two more have got that far.
    ASSERT_TRUE(ParvoxTest::waitUntil([&] { return count("/internal/zeld-bots") >= 3; }));
    // The start's refresh, one for the first events, one for the rest; on a loaded machine the
    // last event may come in after that one started, and cost one more. Never one per event.
    EXPECT_LE(count("/internal/devices"), 4);
    EXPECT_EQ(model->pairing()->code, "ABC123") << "the code used was not this one";
    // One request, made at the start: another instance's used code must neither clear this one nor
    // cause a new one to be asked for.
    EXPECT_EQ(count("/internal/pairing-code"), 1);
}
