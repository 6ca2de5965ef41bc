// The model applying what the control events say changed, against a scripted server whose
// event stream the test writes to.
#include "ModelFixtures.h"

#include "model/MacModel.h"

#include "FakeHttpServer.h"
#include "RunTask.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace ParvoxLead;
using ParvoxTest::FakeResponse;

namespace {

// Frames one server-sent event: a name line, a data line and the blank line that ends it. The JSON
// has to be compact, because an indented document would spread over several lines and each of them
// would need its own "data:" prefix.
QByteArray event(const char* name, const QJsonObject& data)
{
    return QByteArray("event: ") + name + "\ndata: " + QJsonDocument(data).toJson(QJsonDocument::Compact) + "\n\n";
}

// Both optional dates are always written, as JSON null when absent, so a device that was never
// seen or revoked still carries the two keys.
QJsonObject device(const QString& id, const QString& name, std::optional<QString> seen = {}, std::optional<QString> revoked = {})
{
    return {{"id", id},
            {"name", name},
            {"platform", "ios"},
            {"created_at", "2026-01-01T00:00:00.000Z"},
            {"last_seen_at", seen ? QJsonValue(*seen) : QJsonValue(QJsonValue::Null)},
            {"revoked_at", revoked ? QJsonValue(*revoked) : QJsonValue(QJsonValue::Null)}};
}

// Fixture whose fake server keeps its event stream open, so a test can push events at a chosen
// moment. The counters tell a change applied from an event apart from one that was fetched again.
class MacModelDeltaTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.listen());
        server.route("GET", "/health", FakeResponse::json(200, R"({"ok":true})"));
        // The stream opens at number 10, so the first event a test pushes must carry 11 to count
        // as the next one.
        FakeResponse stream{200, event("ready", {{"seq", 10}}), "text/event-stream"};
        stream.keepOpen = true;
        // With a length announced, an HTTP client would take the answer as complete after the
        // ready event, and later pushes would have no open answer to arrive in.
        stream.announceLength = false;
        server.route("GET", "/internal/events", stream);
        // Runs for each request: it counts, lets the test act, then copies the devices as they
        // stand at that moment. A test that changes the list therefore sees the new content only
        // from the next fetch on.
        server.route("GET", "/internal/devices", [this](const ParvoxTest::RecordedRequest&) {
            ++deviceFetches;
            if (onDevicesFetch)
                onDevicesFetch();
            FakeResponse answer = FakeResponse::json(200, QJsonDocument(QJsonObject{{"devices", devices}}).toJson());
            answer.delayMs = fetchDelayMs;
            return answer;
        });
        server.route("GET", "/internal/channels", FakeResponse::json(200, R"({"channels":[]})"));
        server.route("GET", "/internal/zeld-bots", FakeResponse::json(200, R"({"bots":[{"name":"echo","specialty":"","paused":false}]})"));
        server.route("POST", "/internal/pairing-code", FakeResponse::json(200, R"({"code":"AB12CD","expires":"2026-01-01T00:05:00.000Z"})"));

        auto options = ParvoxTest::modelOptions(server.port(), home.path());
        // Replaces the reading of the system's socket tables, so that adoption succeeds on every
        // machine and each reading is counted.
        options.portOwner = [this](quint16) {
            ++ownerReads;
            return PortOwner::Verdict::own;
        };
        options.lateServerProbeMs = 60000; // no reopening of the stream inside a test
        model = std::make_unique<MacModel>(options);
    }

    void startListening()
    {
        ParvoxTest::runTask(model->start());
        // What is pushed from now on reaches the model, after the stream's head.
        ASSERT_TRUE(ParvoxTest::waitUntil([&] { return server.openStreams() == 1; }));
    }

    ParvoxTest::TempHome home;
    ParvoxTest::FakeHttpServer server;
    std::unique_ptr<MacModel> model;
    QJsonArray devices;
    int fetchDelayMs = 0;
    int deviceFetches = 0;
    int ownerReads = 0;
    std::function<void()> onDevicesFetch;
};

} // namespace

TEST_F(MacModelDeltaTest, AChangeMadeWhileTheFirstFetchRunsShowsUp)
{
    // The phone pairs once the devices were read but before the answer is in: the answer does
    // not hold it, the stream (already open) tells of it.
    fetchDelayMs = 200;
    onDevicesFetch = [this] {
        onDevicesFetch = nullptr;
        EXPECT_EQ(server.push(event("devices", {{"reason", "paired"}, {"seq", 11}, {"device", device("d1", "Téléphone")}})), 1)
            << "the stream is open before the first fetch";
    };
    startListening();
    // The fake's own device list stays empty in this test, so d1 can only have come from the
    // event. The answer that arrives 200 ms later, without d1, must not wipe it out.
    ASSERT_TRUE(ParvoxTest::waitUntil([&] { return model->devices().size() == 1; }));
    EXPECT_EQ(model->devices()[0].name, "Téléphone");
    EXPECT_EQ(deviceFetches, 1) << "applied as a delta, not refetched";
    EXPECT_FALSE(model->pairing()) << "a device is paired: no code is asked for";
}

TEST_F(MacModelDeltaTest, DeltasApplyInOrderAndAGapRefetches)
{
    devices = {device("d0", "Ancien")};
    startListening();
    ASSERT_EQ(model->devices().size(), 1);
    ASSERT_EQ(deviceFetches, 1);

    QSignalSpy devicesChanged(model.get(), &MacModel::devicesChanged);
    QList<DevicesChange::Kind> kinds;
    // The kind is read inside the signal, since the model exposes only its last change: read after
    // the burst, the insertion and the update would already be overwritten.
    QObject::connect(model.get(), &MacModel::devicesChanged, [&] { kinds.append(model->lastDevicesChange().kind); });
    // One write holds five events numbered 11 to 15, directly after the 10 of the stream's
    // opening. All three lists share this numbering: a channels event takes 14 and a bots event
    // 15, so they too must be counted for the sequence to hold.
    server.push(event("devices", {{"reason", "paired"}, {"seq", 11}, {"device", device("d1", "Un")}})
                + event("devices", {{"reason", "seen"}, {"seq", 12}, {"device", device("d1", "Un", "2026-01-02T00:00:00.000Z")}})
                + event("devices", {{"reason", "revoked"}, {"seq", 13}, {"device", device("d0", "Ancien", {}, "2026-01-02T00:00:00.000Z")}})
                + event("channels", {{"reason", "saved"}, {"seq", 14}, {"channels", QJsonArray{QJsonObject{{"id", "c"}, {"name", "Echo"}, {"target", "echo"}}}}})
                + event("bots", {{"reason", "changed"}, {"seq", 15}, {"bots", QJsonArray{QJsonObject{{"name", "autre"}, {"specialty", "x"}, {"paused", true}}}}}));
    // The bots event is the last of the five, so once it shows, the four before it have been
    // handled.
    ASSERT_TRUE(ParvoxTest::waitUntil([&] { return model->bots().size() == 1 && model->bots()[0].name == "autre"; }));
    // Two devices were known, d0 and d1; the revocation of d0 takes it off the list instead of
    // leaving it there with a date.
    ASSERT_EQ(model->devices().size(), 1);
    EXPECT_EQ(model->devices()[0].id, "d1");
    EXPECT_EQ(model->devices()[0].last_seen_at, QString("2026-01-02T00:00:00.000Z"));
    EXPECT_EQ(model->channels().value(0).target, "echo");
    EXPECT_EQ(kinds, (QList<DevicesChange::Kind>{DevicesChange::Kind::inserted, DevicesChange::Kind::updated,
                                                 DevicesChange::Kind::removed}));
    EXPECT_EQ(deviceFetches, 1) << "no refetch while the numbers follow";

    // 16 went missing: what the deltas say is no longer enough.
    devices = {device("d1", "Un"), device("d2", "Deux")};
    server.push(event("devices", {{"reason", "paired"}, {"seq", 17}, {"device", device("d2", "Deux")}}));
    // Inserting d2 from the event alone would also give two devices, so the fetch count is what
    // proves that the jump from 15 to 17 led to a new fetch.
    ASSERT_TRUE(ParvoxTest::waitUntil([&] { return deviceFetches == 2 && model->devices().size() == 2; }));

    // An event that says nothing of what changed (an older server) is fetched for too.
    server.push(event("devices", {{"reason", "paired"}, {"seq", 18}}));
    // Number 18 follows 17, so it is the absence of a device in the event, not a gap, that calls
    // for this third fetch.
    EXPECT_TRUE(ParvoxTest::waitUntil([&] { return deviceFetches == 3; }));
}

TEST_F(MacModelDeltaTest, ThePortsOwnerIsReadOncePerServerProcess)
{
    startListening();
    EXPECT_EQ(ownerReads, 1) << "at adoption";
    for (int i = 0; i < 3; ++i)
        ParvoxTest::runTask(model->refreshTask());
    ParvoxTest::runTask(model->newPairingTask());
    ParvoxTest::runTask(model->setChannelTask("echo", true));
    // Three refreshes, a new code and a channel change have gone out since adoption, all on the
    // verdict read then.
    EXPECT_EQ(ownerReads, 1) << "not before each control call";

    // The server ends its stream (it stopped, say): whoever answers next is read again.
    server.endStreams();
    // The end of the stream reaches the model some time after the call, and a refresh made before
    // that still relies on the kept verdict. Refreshing inside the condition repeats until one of
    // them reads the owner again.
    ASSERT_TRUE(ParvoxTest::waitUntil([&] {
        ParvoxTest::runTask(model->refreshTask());
        return ownerReads > 1;
    }));
    ParvoxTest::runTask(model->refreshTask());
    EXPECT_EQ(ownerReads, 2) << "once, then kept";
}
