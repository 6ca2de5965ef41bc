/*
 * Checks how the model turns the server's answers into lists, errors and a pairing code, and what
 * it sends in return. A fake HTTP server plays the routes; a test typically runs a model task to
 * its end, then reads the model or the requests the server recorded. A route set again replaces
 * the earlier answer, which is how a test moves the same model from one situation to the next.
 * Lists come from serveLists() and a refresh, or from a ModelStage.
 */
#include "ModelFixtures.h"

#include "model/AppSettings.h"
#include "model/MacModel.h"

#include "FakeHttpServer.h"
#include "ModelStage.h"
#include "RunTask.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <optional>
#include <gtest/gtest.h>
#include <optional>

using namespace ParvoxLead;
using ParvoxTest::FakeResponse;

namespace {

class MacModelControlTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.listen());
        // Not started here: a test calls the task it is about, so no probe or launch mixes in
        // unless it runs start() itself.
        model = std::make_unique<MacModel>(ParvoxTest::modelOptions(server.port(), home.path()));
    }

    // Sets the three answers a full refresh asks for; a test then overrides the one it wants to
    // change.
    void serveLists(QByteArray devices, QByteArray channels, QByteArray bots)
    {
        server.route("GET", "/internal/devices", FakeResponse::json(200, devices));
        server.route("GET", "/internal/channels", FakeResponse::json(200, channels));
        server.route("GET", "/internal/zeld-bots", FakeResponse::json(200, bots));
    }

    // Turns the body of the last request into "name:target" strings in the order sent, so it has
    // to be called before anything else reaches the server.
    QStringList savedTargets() const
    {
        QStringList out;
        const auto body = QJsonDocument::fromJson(server.lastRequest().body).object();
        for (const auto& c : body.value("channels").toArray()) {
            // Channels go back to the server without the ids they came with.
            EXPECT_FALSE(c.toObject().contains("id"));
            out << c.toObject().value("name").toString() + ":" + c.toObject().value("target").toString();
        }
        return out;
    }

    ParvoxTest::TempHome home;
    ParvoxTest::FakeHttpServer server;
    // Before the model: it outlives the model that its routes and bundle serve.
    std::optional<ParvoxTest::ModelStage> staged;
    std::unique_ptr<MacModel> model;
};

const QByteArray kOneDevice = R"({"devices":[{"id":"d1","name":"Phone","platform":"ios","created_at":"t"}]})";
const QByteArray kRevokedOnly = R"({"devices":[{"id":"d1","name":"Phone","platform":"ios","created_at":"t","revoked_at":"t2"}]})";
const QByteArray kBots = R"({"bots":[{"name":"alpha","specialty":"a","paused":false},{"name":"beta","specialty":"b","paused":false},{"name":"gamma","specialty":"g","paused":true}]})";

} // namespace

TEST_F(MacModelControlTest, RefreshFillsListsDropsRevokedAndStoresHasDevices)
{
    serveLists(kOneDevice, R"({"channels":[{"id":"1","name":"Gamma","target":"gamma"}]})", kBots);
    // Plants an error from another action first, so that the refresh has something to clear.
    server.route("POST", "/internal/pairing-code", FakeResponse::json(500, R"({"error":{"message":"Trop de codes."}})"));
    ParvoxTest::runTask(model->newPairingTask());
    ASSERT_EQ(model->error(), QString("Trop de codes."));
    ParvoxTest::runTask(model->refreshTask());
    EXPECT_EQ(model->devices().size(), 1);
    EXPECT_EQ(model->channels().size(), 1);
    EXPECT_EQ(model->bots().size(), 3);
    EXPECT_FALSE(model->error()) << "a successful channels fetch clears an earlier action's error";
    EXPECT_TRUE(appSettings()->value(hasDevicesKey).toBool());

    // The answer still holds one device, but a revoked one: the list becomes empty and the stored
    // flag turns false with it.
    server.route("GET", "/internal/devices", FakeResponse::json(200, kRevokedOnly));
    ParvoxTest::runTask(model->refreshTask());
    EXPECT_TRUE(model->devices().isEmpty());
    EXPECT_FALSE(appSettings()->value(hasDevicesKey).toBool());
}

// Each source keeps its own failure until it clears it itself; what `error` shows is the newest
// one said since the last channels fetch that succeeded.
TEST_F(MacModelControlTest, EachSourceKeepsItsErrorAndAChannelsFetchClearsWhatIsShown)
{
    // The empty resources directory makes the launch fail for want of a server, while the probes
    // after the first answer 200: the model reports the missing server, then finds one answering.
    QTemporaryDir noBundle;
    auto options = ParvoxTest::modelOptions(server.port(), home.path());
    options.resourcesDirectory = noBundle.path();
    options.probePauseMs = 10;
    options.portOwner = [](quint16) { return PortOwner::Verdict::own; };
    int probes = 0;
    server.route("GET", "/health", [&](const ParvoxTest::RecordedRequest&) {
        return FakeResponse::json(probes++ == 0 ? 404 : 200, "{}"); // down until the launch
    });
    serveLists(kOneDevice, R"({"channels":[]})", kBots);
    model = std::make_unique<MacModel>(options);
    QStringList shown;
    QObject::connect(model.get(), &MacModel::errorChanged, [&] { shown << model->error().value_or("-"); });
    ParvoxTest::runTask(model->start());

    const QString tailnet = "Tailscale n’est pas installé sur ce Mac : installez-le pour joindre l’iPhone hors de chez vous.";
    const QString missing = "Serveur absent de l’app (build sans la phase « Embarquer le serveur »).";
    ASSERT_EQ(model->state(), ServerState::embedded());
    // Each change in turn: the tailnet's error; the missing server, newer, covers it; the server
    // answers and takes its own error away, so the tailnet's shows again; the channels fetch
    // clears what is shown, seen as "-".
    EXPECT_EQ(shown, (QStringList{tailnet, missing, tailnet, "-"}))
        << "the server that answers clears its own failure alone, the channels fetch the rest";
    EXPECT_FALSE(model->error());
    EXPECT_EQ(model->error(MacModel::ErrorSource::tailnet), tailnet) << "the tailnet's own record stays";
    EXPECT_FALSE(model->error(MacModel::ErrorSource::server));

    server.route("POST", "/internal/pairing-code", FakeResponse::json(500, R"({"error":{"message":"Trop de codes."}})"));
    ParvoxTest::runTask(model->newPairingTask());
    EXPECT_EQ(model->error(), QString("Trop de codes."));
    EXPECT_EQ(model->error(MacModel::ErrorSource::tailnet), tailnet);
    ParvoxTest::runTask(model->refreshTask());
    EXPECT_FALSE(model->error());
    EXPECT_EQ(model->error(MacModel::ErrorSource::tailnet), tailnet);
}

TEST_F(MacModelControlTest, FailedDevicesFetchSkipsChannelsButNotBots)
{
    serveLists(kOneDevice, R"({"channels":[]})", kBots);
    // A good refresh first, so that there are devices to keep when the next one fails.
    ParvoxTest::runTask(model->refreshTask());
    server.route("GET", "/internal/devices", FakeResponse::json(503, R"({"error":{"message":"Base indisponible."}})"));
    server.clearRequests();
    ParvoxTest::runTask(model->refreshTask());
    EXPECT_EQ(model->error(), QString("Base indisponible."));
    EXPECT_EQ(model->devices().size(), 1) << "the previous devices stay";
    QStringList paths;
    for (const auto& r : server.requests())
        paths << r.path;
    // Bots are fetched in spite of the failed devices. The channels request is not made, so no
    // successful channels fetch wipes the devices' error.
    EXPECT_EQ(paths, (QStringList{"/internal/devices", "/internal/zeld-bots"}));
}

TEST_F(MacModelControlTest, BadBotsAnswerKeepsBotsAndSetsBotsError)
{
    serveLists(kOneDevice, R"({"channels":[]})", kBots);
    ParvoxTest::runTask(model->refreshTask());
    // `paused` is a number where true or false is expected, and that one field rejects the whole
    // answer despite its 200.
    server.route("GET", "/internal/zeld-bots", FakeResponse::json(200, R"({"bots":[{"name":"x","specialty":"s","paused":1}]})"));
    ParvoxTest::runTask(model->refreshTask());
    EXPECT_EQ(model->bots().size(), 3);
    ASSERT_TRUE(model->botsError());
    // The bots' failure has its own place: it does not show in error(), and the next good bots
    // answer clears it.
    EXPECT_FALSE(model->error());
    server.route("GET", "/internal/zeld-bots", FakeResponse::json(200, kBots));
    ParvoxTest::runTask(model->refreshTask());
    EXPECT_FALSE(model->botsError());
}

TEST_F(MacModelControlTest, Pairing)
{
    server.route("POST", "/internal/pairing-code", FakeResponse::json(200, R"({"code":"K7P3QX","url":"parvox://pair?u=x&s=y","expires":"e"})"));
    ParvoxTest::runTask(model->newPairingTask());
    EXPECT_EQ(model->pairing()->code, "K7P3QX");

    server.route("POST", "/internal/pairing-code", FakeResponse::json(500, R"({"error":{"message":"Trop de codes."}})"));
    ParvoxTest::runTask(model->newPairingTask());
    EXPECT_EQ(model->error(), QString("Trop de codes."));
    EXPECT_EQ(model->pairing()->code, "K7P3QX") << "a failure keeps the code shown";

    // With no message in the body, the text is made from the status code.
    server.route("POST", "/internal/pairing-code", FakeResponse::json(500, ""));
    ParvoxTest::runTask(model->newPairingTask());
    EXPECT_EQ(model->error(), QString("Erreur du serveur (500)."));

    // A 200 with `null` is an answer, not a failure: unlike the errors above, it takes away the
    // code shown.
    server.route("POST", "/internal/pairing-code", FakeResponse::json(200, "null"));
    ParvoxTest::runTask(model->newPairingTask());
    EXPECT_FALSE(model->pairing());
}

TEST_F(MacModelControlTest, RevokeThenRefresh)
{
    serveLists(kOneDevice, R"({"channels":[]})", kBots);
    ParvoxTest::runTask(model->refreshTask());
    // A device the list does not hold is refused before anything is sent.
    server.clearRequests();
    EXPECT_EQ(ParvoxTest::runTask(model->revokeTask("nope")), QString("Appareil inconnu : nope"));
    EXPECT_EQ(server.requestCount(), 0);

    // The id with a space has to be in the list before it can be revoked; it goes into the path as
    // d%201.
    server.route("GET", "/internal/devices", FakeResponse::json(200,
        R"({"devices":[{"id":"d1","name":"Phone","platform":"ios","created_at":"t"},{"id":"d 1","name":"x","platform":"ios","created_at":"t"}]})"));
    ParvoxTest::runTask(model->refreshTask());
    server.route("POST", "/internal/devices/d%201/revoke", FakeResponse::json(404, R"({"error":{"message":"Appareil inconnu."}})"));
    // nullopt means that the command was not refused beforehand, not that it worked: the server's
    // refusal shows up in error().
    EXPECT_EQ(ParvoxTest::runTask(model->revokeTask("d 1")), std::nullopt);
    EXPECT_EQ(model->error(), QString("Appareil inconnu.")) << "the server's refusal, from the percent-encoded path";

    server.route("POST", "/internal/devices/d1/revoke", FakeResponse::json(200, R"({"ok":true})"));
    // Set before the revoke, because the task fetches the devices again itself; no refresh follows
    // here.
    server.route("GET", "/internal/devices", FakeResponse::json(200, kRevokedOnly));
    ParvoxTest::runTask(model->revokeTask(model->devices().first().id));
    EXPECT_TRUE(model->devices().isEmpty());
}

TEST_F(MacModelControlTest, SetChannelOrdersByBotsThenTheRest)
{
    struct Case {
        const char* name;
        QList<Channel> channels;
        QString bot;
        bool enabled;
        QStringList saved;
    };
    const QList<Bot> bots{{"alpha", "", false}, {"beta", "", false}, {"gamma", "", false}};
    // The order sent is that of the bots, then the channels of anything else. In the first case
    // Old:legacy heads the list but goes last, and alpha, which had no channel, gets one under the
    // bot's own name.
    const std::vector<Case> cases = {
        {"enable keeps names, bots first then legacy",
         {{QString("1"), "Old", "legacy"}, {QString("2"), "Gamma", "gamma"}}, "alpha", true,
         {"alpha:alpha", "Gamma:gamma", "Old:legacy"}},
        {"disable removes every channel of the bot",
         {{QString("1"), "B1", "beta"}, {QString("2"), "A", "alpha"}, {QString("3"), "B2", "beta"}}, "beta", false,
         {"A:alpha"}},
        {"enabling an existing channel adds no second one",
         {{QString("1"), "G", "gamma"}, {QString("2"), "A", "alpha"}}, "gamma", true, {"A:alpha", "G:gamma"}},
        {"duplicates of non-bots are kept", {{QString("1"), "X", "x"}, {QString("2"), "X2", "x"}}, "beta", true,
         {"beta:beta", "X:x", "X:x"}},
    };
    ParvoxTest::ModelStage& stage = staged.emplace(server);
    stage.attach(*model);
    // This answer matches none of the cases, so the check below can tell the server's list from
    // the one that was sent.
    server.route("PUT", "/internal/channels", FakeResponse::json(200, R"({"channels":[{"id":"9","name":"S","target":"s"}]})"));
    stage.bots(bots);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set anew each time, since the case before left S:s in the model.
        stage.channels(c.channels);
        ParvoxTest::runTask(model->setChannelTask(c.bot, c.enabled));
        EXPECT_EQ(savedTargets(), c.saved);
        EXPECT_EQ(model->channels(), (QList<Channel>{{QString("9"), "S", "s"}})) << "channels become the answer";
    }

    // Names are compared exactly; a name that is no bot is refused, and nothing is sent.
    stage.channels({{QString("1"), "X", "x"}});
    server.clearRequests();
    EXPECT_EQ(ParvoxTest::runTask(model->setChannelTask("Alpha", true)), QString("Bot inconnu : Alpha (voir la liste des bots)"));
    EXPECT_EQ(ParvoxTest::runTask(model->setChannelTask("y", false)), QString("Bot inconnu : y (voir la liste des bots)"));
    EXPECT_EQ(server.requestCount(), 0);
    // x is no bot, but a channel points to it, so turning it off is accepted where y was refused.
    // Removing it leaves an empty list to send.
    EXPECT_EQ(ParvoxTest::runTask(model->setChannelTask("x", false)), std::nullopt) << "a channel whose bot left can go";
    EXPECT_EQ(savedTargets(), QStringList{});

    stage.channels({});
    // A refused save changes nothing in the list: alpha is not added ahead of the answer.
    server.route("PUT", "/internal/channels", FakeResponse::json(400, R"({"error":{"message":"Refusé."}})"));
    ParvoxTest::runTask(model->setChannelTask("alpha", true));
    EXPECT_TRUE(model->channels().isEmpty());
    EXPECT_EQ(model->error(), QString("Refusé."));
}

TEST_F(MacModelControlTest, ToggleOpenAtLoginReflectsTheItem)
{
    auto item = std::make_shared<ParvoxTest::MemoryLoginItem>();
    auto options = ParvoxTest::modelOptions(server.port(), home.path());
    options.loginItem = item;
    MacModel m(options);
    EXPECT_FALSE(m.openAtLogin());
    m.toggleOpenAtLogin();
    EXPECT_TRUE(m.openAtLogin());
    m.toggleOpenAtLogin();
    EXPECT_FALSE(m.openAtLogin());
    // From here the item fails to change. This toggle was to switch it on, so the model must still
    // say off and tell why.
    item->failure = QString("Système de fichiers en lecture seule");
    m.toggleOpenAtLogin();
    EXPECT_FALSE(m.openAtLogin());
    EXPECT_EQ(m.error(), QString("Ouverture à la connexion : Système de fichiers en lecture seule"));
}

TEST_F(MacModelControlTest, SettersAnnounceOnlyRealChanges)
{
    ParvoxTest::ModelStage& stage = staged.emplace(server);
    model = std::make_unique<MacModel>(stage.options(ParvoxTest::modelOptions(server.port(), home.path())));
    stage.attach(*model);
    QSignalSpy changed(model.get(), &MacModel::changed);
    QSignalSpy state(model.get(), &MacModel::stateChanged);
    QSignalSpy error(model.get(), &MacModel::errorChanged);
    QStringList errors;
    QObject::connect(model.get(), &MacModel::errorChanged, [&] { errors << model->error().value_or("-"); });
    // The second "a" gives the same stopped state and is not announced, so three failures make two
    // state changes.
    stage.launchFails("a");
    stage.launchFails("a");
    stage.launchFails("b");
    EXPECT_EQ(model->state(), ServerState::stopped("Lancement du serveur : b"));
    EXPECT_EQ(state.count(), 2);
    ASSERT_FALSE(errors.isEmpty());
    for (qsizetype i = 1; i < errors.size(); ++i)
        EXPECT_NE(errors[i], errors[i - 1]) << "announced twice: " << errors.join(" / ").toStdString();
    // One changed() goes with each stateChanged or errorChanged; a surplus would come from
    // something else being announced.
    EXPECT_EQ(changed.count(), state.count() + error.count()) << "the lists fetched again, the same, say nothing";
}

TEST_F(MacModelControlTest, ControlTokenFromConfigurationOrSharedByEveryModel)
{
    serveLists(kOneDevice, R"({"channels":[]})", kBots);
    const auto bearer = [&](MacModel& m) {
        ParvoxTest::runTask(m.refreshTask());
        return QString::fromUtf8(server.lastRequest().header("Authorization"));
    };
    EXPECT_EQ(bearer(*model), "Bearer test-token");
    auto options = ParvoxTest::modelOptions(server.port(), home.path());
    // Without a configured token, two models on the same home have to end up with the same one by
    // themselves.
    options.environment.remove("PARVOX_CONTROL_TOKEN");
    MacModel a(options), b(options);
    const QString tokenA = bearer(a);
    // At six bits a character, 42 characters hold 252 bits, so 256 bits take 43.
    EXPECT_GE(tokenA.size(), QString("Bearer ").size() + 43) << "256 bits";
    EXPECT_EQ(tokenA, bearer(b)) << "one token per user, from the token file";
}

TEST_F(MacModelControlTest, AdoptsARunningServerAndAsksForOneCode)
{
    // The server answers from the first probe, so there is nothing to launch; the recording
    // launcher is there to prove it.
    server.route("GET", "/health", FakeResponse::json(200, R"({"ok":true})"));
    // No device is paired yet, and start() alone has to bring a code.
    serveLists(R"({"devices":[]})", R"({"channels":[]})", R"({"bots":[]})");
    server.route("POST", "/internal/pairing-code", FakeResponse::json(200, R"({"code":"C","expires":"e"})"));
    auto launcher = std::make_shared<ParvoxTest::RecordingLauncher>();
    auto options = ParvoxTest::modelOptions(server.port(), home.path());
    options.launcher = launcher;
    model = std::make_unique<MacModel>(options);
    ParvoxTest::runTask(model->start());
    EXPECT_EQ(model->state(), ServerState::external());
    EXPECT_FALSE(model->tailnetURL());
    EXPECT_TRUE(launcher->launches.isEmpty());
    // The answer has no url, and the code is still taken.
    EXPECT_EQ(model->pairing()->code, "C");
}
