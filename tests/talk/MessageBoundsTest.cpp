// The talk app against a server whose event stream never stops sending new messages.

#include "Conversation.h"
#include "EventStream.h"
#include "FakeEventServer.h"
#include "Recorder.h"
#include "RunTask.h"
#include "TalkFakes.h"
#include "TestEnvironment.h"

#include "ParvoxKit/Core/HttpExchange.h"
#include "ParvoxKit/Speech/Speaker.h"

#include <QSettings>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

using namespace ParvoxKit;
using ParvoxTest::FakeResponse;
using ParvoxTest::waitUntil;

// Floods the conversation through a live stream, then checks both limits, overall and per channel,
// and that trimming did not throw away nearly everything.
TEST(MessageBounds, AStreamOfNewMessagesWithoutEndKeepsABoundedNumberInMemory)
{
    ParvoxTest::TempHome home;
    FakeEventServer server;
    // Covers the plain requests only: the server takes GET /v1/events itself, before the handler.
    // The message list starts empty, so what is counted later came from the stream.
    server.setHandler([](const ParvoxTest::RecordedRequest& request) {
        if (request.path == "/v1/channels")
            return FakeResponse::json(200, R"({"channels":[{"id":"c1","name":"Lead Dev"}]})");
        if (request.path == "/v1/messages")
            return FakeResponse::json(200, R"({"messages":[]})");
        if (request.path == "/v1/me")
            return FakeResponse::json(200, R"({"muted":false})");
        return FakeResponse::json(404, R"({"error":{"message":"Introuvable."}})");
    });
    QSettings settings;
    Speaker speaker(true, settings, std::make_unique<FakeSynthesizer>());
    Recorder recorder(std::make_unique<ScriptedInput>());
    EventStream events(threadNetwork());
    Conversation conversation(speaker, recorder, events);
    conversation.open(ParvoxAPI(server.url(), QStringLiteral("jeton")));
    // The stream must be open before the first send, since an event sent with no client connected
    // is lost.
    ASSERT_TRUE(waitUntil([&] { return conversation.live(); }));

    // Far more than any channel shows, in the channel on screen and in channels nobody has.
    constexpr int sent = 6000;
    for (int i = 0; i < sent; ++i) {
        // Odd numbers go to c1, 3000 in all; each even one gets a channel of its own, x0, x2, x4
        // and so on, so a limit per channel alone would not hold the total down.
        const QString channel = i % 2 ? QStringLiteral("c1") : QStringLiteral("x%1").arg(i);
        server.send("message", QJsonDocument(QJsonObject{{"id", QStringLiteral("m%1").arg(i)}, {"direction", "to_lead"},
                                                         {"text", "flot"}, {"status", "queued"},
                                                         {"created_at", "2025-03-01T14:05:09.123Z"}, {"channel_id", channel}})
                                   .toJson(QJsonDocument::Compact));
    }
    // m5999 is odd, so it belongs to c1, the channel on screen. Events arrive in the order sent,
    // so once it shows last the whole flood has been delivered.
    const QString last = QStringLiteral("m%1").arg(sent - 1);
    ASSERT_TRUE(waitUntil([&] {
        const auto shown = conversation.messages();
        return !shown.isEmpty() && shown.last().id == last;
    }, 30000));
    const auto shown = conversation.messages();
    const auto inChannel = std::count_if(shown.begin(), shown.end(), [](const ParvoxMessage& m) { return m.channel_id == "c1"; });
    EXPECT_LE(shown.size(), Conversation::maxMessages);
    EXPECT_LE(inChannel, Conversation::maxMessagesPerChannel);
    // Without a lower bound, a conversation that dropped almost all of c1 would pass the two
    // limits above.
    EXPECT_GE(inChannel, 100) << "the newest stay";
}
