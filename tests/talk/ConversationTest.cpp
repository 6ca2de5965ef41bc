// The talk app's model against a streaming fake server, a scripted microphone and a fake
// speech service: recording limits, sending and retrying, live replies read aloud.

#include "Conversation.h"
#include "EventStream.h"
#include "FakeEventServer.h"
#include "OggOpusEncoder.h"
#include "QtAudioInput.h"
#include "Recorder.h"
#include "RunTask.h"
#include "TalkFixture.h"
#include "TestEnvironment.h"

#include "ParvoxKit/Core/Channels.h"
#include "ParvoxKit/Core/Diag.h"
#include "ParvoxKit/Core/HttpExchange.h"
#include "ParvoxKit/Speech/Speaker.h"

#include <QSettings>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

using namespace ParvoxKit;
using ParvoxTest::FakeResponse;
using ParvoxTest::RecordedRequest;
using ParvoxTest::waitUntil;
using Phase = Conversation::Phase;

namespace {

// Builds one message as the compact JSON used for history entries, POST answers and stream events.
// Status and created_at are the same for all of them, so a test tells messages apart by id, text
// or channel, not by time. The default "c1" is the first channel answer() lists, and the one sends
// go to until a test selects another.
QByteArray messageJson(const QString& id, const QString& direction, const QString& text,
                       const QString& channel = QStringLiteral("c1"))
{
    return QJsonDocument(QJsonObject{{"id", id}, {"direction", direction}, {"text", text}, {"status", "delivered"},
                                     {"created_at", "2025-03-01T14:05:09.123Z"}, {"channel_id", channel}})
        .toJson(QJsonDocument::Compact);
}

class ConversationTest : public TalkFixture {
protected:
    void SetUp() override
    {
        // The handler reads the fixture's fields at each request. A test can therefore assign
        // sendStatus or retryStatus, or append to history, halfway through, and the next request
        // sees the change without a new handler.
        server.setHandler([this](const RecordedRequest& request) { return answer(request); });
    }

    // Plays the server: the first matching route answers and the rest get a 404. The list route
    // returns the whole history whatever channel is shown, so keeping c1's messages off c2 is left
    // to the conversation.
    FakeResponse answer(const RecordedRequest& request)
    {
        if (request.path == "/v1/channels")
            return FakeResponse::json(200, R"({"channels":[{"id":"c1","name":"Lead Dev"},{"id":"c2","name":"Ops"}]})");
        // The entries are already serialized objects, so joining them with commas gives a valid
        // array; an empty history gives {"messages":[]}.
        if (request.path == "/v1/messages" && request.method == "GET")
            return FakeResponse::json(200, "{\"messages\":[" + history.join(',') + "]}");
        if (request.path == "/v1/me")
            return FakeResponse::json(200, R"({"muted":false})");
        // The end of the mute lies so far ahead that it cannot run out during a test.
        if (request.path == "/v1/mute")
            return FakeResponse::json(200, R"({"muted":true,"mutedUntil":"2999-01-01T00:00:00.000Z"})");
        // The retry path carries the message's id in the middle, hence the test on both ends. The
        // exact comparisons with "/v1/messages" do not catch it.
        if (request.path.startsWith("/v1/messages/") && request.path.endsWith("/retry")) {
            if (retryStatus != 200)
                return FakeResponse::json(retryStatus, R"({"error":{"message":"Ce message n’a pas échoué."}})");
            // Same id as the failed turn in the retry test, now "queued" and with no error field:
            // the conversation has to update that message, not add a second one.
            return FakeResponse::json(200, R"({"id":"u1","direction":"to_lead","text":"Bonjour","status":"queued",)"
                                           R"("created_at":"2025-03-01T14:05:09.123Z","channel_id":"c1"})");
        }
        if (request.path == "/v1/messages" && request.method == "POST") {
            if (sendStatus == 401)
                return FakeResponse::json(401, R"({"error":{"message":"Appareil non autorisé."}})");
            if (sendStatus != 201)
                return FakeResponse::json(sendStatus, R"({"error":{"message":"Le Mac est occupé."}})");
            // Only accepted sends reach the counter, so the ids run u1, u2 and so on whatever was
            // refused before. The answer echoes neither the text nor the channel sent; tests read
            // those from the recorded request.
            const QByteArray sent = messageJson(QStringLiteral("u%1").arg(++sentCount), QStringLiteral("to_agent"), QStringLiteral("…"));
            return FakeResponse::json(201, sent);
        }
        return FakeResponse::json(404, R"({"error":{"message":"Introuvable."}})");
    }

    // Opens the conversation and returns once its start is over: the mute state has been asked for
    // and the event stream is either live or known to be unavailable. Both ends count, because
    // tests that switch events off use this too. Set history and setEventsAvailable() before
    // calling it if the start is to see them.
    void openAndSettle()
    {
        conversation->open(ParvoxAPI(server.url(), QStringLiteral("jeton")));
        ASSERT_TRUE(waitUntil([&] { return !server.requests("GET", "/v1/me").isEmpty(); }));
        ASSERT_TRUE(waitUntil([&] {
            return conversation->live() || events->state() == EventStream::State::unavailable;
        }));
    }

    // Refused sends are in here as well: a 503 followed by a successful retry makes two.
    QList<RecordedRequest> posts() const { return server.requests("POST", "/v1/messages"); }
    // Gives the note's bytes back from the request. A body without "audioBase64" yields an empty
    // array, since each step of the chain turns a value it cannot find into an empty one.
    static QByteArray audioOf(const RecordedRequest& request)
    {
        return QByteArray::fromBase64(QJsonDocument::fromJson(request.body).object().value("audioBase64").toString().toLatin1());
    }

    QByteArrayList history;
    // 201 accepts the send, 401 answers that the device is not authorized, and any other value
    // answers that the Mac is busy.
    int sendStatus = 201;
    int retryStatus = 200;
    int sentCount = 0;
};

} // namespace

TEST_F(ConversationTest, WithoutAMicrophoneItSaysSoAndTextStillGoes)
{
    // Set before startTalking(), which then has to stay idle and show this very text as the
    // notice.
    input->problem = QtAudioInput::noMicrophoneText();
    openAndSettle();
    conversation->startTalking();
    EXPECT_EQ(conversation->phase(), Phase::idle);
    EXPECT_EQ(conversation->notice(), QtAudioInput::noMicrophoneText());

    // The spaces around the text are trimmed before it is sent: the server must get "Bonjour"
    // alone.
    conversation->sendText(QStringLiteral("  Bonjour  "));
    ASSERT_TRUE(waitUntil([&] { return !posts().isEmpty(); }));
    const QJsonObject body = QJsonDocument::fromJson(posts().first().body).object();
    EXPECT_EQ(body.value("text").toString(), "Bonjour");
    EXPECT_EQ(body.value("channelId").toString(), "c1");
    EXPECT_FALSE(body.contains("audioBase64"));
}

TEST_F(ConversationTest, ANoteShorterThanAThirdOfASecondIsDropped)
{
    openAndSettle();
    conversation->startTalking();
    ASSERT_EQ(conversation->phase(), Phase::recording);
    // A quarter of a second, just under the limit of a third.
    input->play(0.25);
    conversation->stopTalking();
    EXPECT_EQ(conversation->phase(), Phase::idle);
    EXPECT_EQ(conversation->notice(), Recorder::tooShortText());
    EXPECT_FALSE(input->running);
    EXPECT_FALSE(conversation->hasPendingRecording());
    // Lets work that is already queued run, so that a send started by mistake can show up before
    // the posts are counted.
    QCoreApplication::processEvents();
    EXPECT_TRUE(posts().isEmpty());
}

TEST_F(ConversationTest, ANoteIsSentAsOggOpusOfItsLengthOnTheCurrentChannel)
{
    openAndSettle();
    // Chosen before the recording starts; the note must carry "c2" and not the channel the
    // conversation opened on.
    conversation->selectChannel(QStringLiteral("c2"));
    conversation->startTalking();
    input->play(1.5);
    // Read while the recording is still running.
    EXPECT_GT(conversation->level(), 0.5);
    conversation->stopTalking();
    // The release only starts the work. The phase is busy at once, and goes back to idle from the
    // event loop when the server has answered.
    EXPECT_EQ(conversation->phase(), Phase::busy);
    ASSERT_TRUE(waitUntil([&] { return conversation->phase() == Phase::idle; }));
    ASSERT_EQ(posts().size(), 1);
    const QJsonObject body = QJsonDocument::fromJson(posts().first().body).object();
    EXPECT_EQ(body.value("channelId").toString(), "c2");
    EXPECT_FALSE(body.contains("text"));
    const auto info = OggOpus::inspect(audioOf(posts().first()));
    ASSERT_TRUE(info);
    // An Opus frame lasts at least 2.5 ms, so with a tolerance of 1 ms a single frame lost or
    // added makes this fail.
    EXPECT_NEAR(info->seconds(), 1.5, 0.001);
    EXPECT_FALSE(conversation->hasPendingRecording());
}

// The recorder hands the encoder the microphone's chunks gathered in batches: whatever is left
// over at the release still goes into the note.
TEST_F(ConversationTest, SmallMicrophoneChunksAreAllInTheNote)
{
    openAndSettle();
    input->chunkSamples = 320;
    // Different lengths leave different remainders after the last full batch, and each must end up
    // in its note.
    for (const double seconds : {0.5, 1.51, 2.0}) {
        SCOPED_TRACE(seconds);
        // The server keeps its records from one pass to the next, so each pass expects one post
        // more than it found.
        const qsizetype before = posts().size();
        conversation->startTalking();
        input->play(seconds);
        conversation->stopTalking();
        // The server records the post before the conversation has its answer. Waiting for idle as
        // well keeps the next pass from starting a recording while this send is still under way.
        ASSERT_TRUE(waitUntil([&] { return posts().size() == before + 1 && conversation->phase() == Phase::idle; }));
        const auto info = OggOpus::inspect(audioOf(posts().last()));
        ASSERT_TRUE(info);
        EXPECT_NEAR(info->seconds(), seconds, 0.001);
    }
}

// The sound server's input delivers on its own thread: the chunks are encoded there, and the
// limit reached there stops the microphone from the GUI thread. The notes are whole either way.
TEST_F(ConversationTest, AMicrophoneOnItsOwnThreadGivesWholeNotesAndStopsAtTheLimit)
{
    openAndSettle();
    input->ownThread = true;
    input->chunkSamples = 640;
    conversation->startTalking();
    input->play(1.51);
    conversation->stopTalking();
    ASSERT_TRUE(waitUntil([&] { return posts().size() == 1 && conversation->phase() == Phase::idle; }));
    auto info = OggOpus::inspect(audioOf(posts().last()));
    ASSERT_TRUE(info);
    EXPECT_NEAR(info->seconds(), 1.51, 0.001);

    conversation->startTalking();
    // Five seconds more than the recorder accepts; the length checked at the end is 120 s, not
    // 125.
    input->play(125);
    EXPECT_TRUE(input->running); // not stopped from the microphone's thread
    // play() returns with the stop still waiting for the GUI thread. It is this wait, which runs
    // the event loop, that lets the notice appear and the microphone stop.
    ASSERT_TRUE(waitUntil([&] { return conversation->notice() == Recorder::limitText(); }));
    EXPECT_FALSE(input->running);
    ASSERT_TRUE(waitUntil([&] { return posts().size() == 2 && conversation->phase() == Phase::idle; }, 120000));
    info = OggOpus::inspect(audioOf(posts().last()));
    ASSERT_TRUE(info);
    EXPECT_NEAR(info->seconds(), 120.0, 0.001);
}

TEST_F(ConversationTest, TwoMinutesStopTheRecordingAndSendIt)
{
    openAndSettle();
    conversation->startTalking();
    input->play(125); // the microphone goes on; the recorder stops taking at two minutes
    // Here the microphone delivers on the GUI thread, so the limit is handled inside play():
    // notice, stop and busy phase are all there when it returns, with nothing to wait for.
    EXPECT_EQ(conversation->notice(), Recorder::limitText());
    EXPECT_FALSE(input->running);
    EXPECT_EQ(conversation->phase(), Phase::busy);
    // Fed at once, the whole two minutes are still to encode: a busy machine takes a while.
    ASSERT_TRUE(waitUntil([&] { return posts().size() == 1 && conversation->phase() == Phase::idle; }, 120000));
    const auto info = OggOpus::inspect(audioOf(posts().first()));
    ASSERT_TRUE(info);
    EXPECT_NEAR(info->seconds(), 120.0, 0.001);
    // The release that follows the limit sends nothing more.
    conversation->stopTalking();
    // Gives a second send the chance to show before the count is checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(posts().size(), 1);
}

TEST_F(ConversationTest, AFailedSendKeepsTheNoteForARetry)
{
    openAndSettle();
    // Changed only now, though the order does not matter to the opening: nothing but a POST to
    // /v1/messages reads it.
    sendStatus = 503;
    conversation->startTalking();
    input->play(0.8);
    conversation->stopTalking();
    ASSERT_TRUE(waitUntil([&] { return !conversation->error().isEmpty(); }));
    EXPECT_EQ(conversation->phase(), Phase::idle);
    EXPECT_TRUE(conversation->hasPendingRecording());
    // The error is made of two parts, the server's own message first and then the advice naming
    // the button.
    EXPECT_TRUE(conversation->error().startsWith("Le Mac est occupé."));
    EXPECT_TRUE(conversation->error().contains("« Renvoyer »"));

    sendStatus = 201;
    conversation->retrySend();
    // Two posts, because the refused one counts too.
    ASSERT_TRUE(waitUntil([&] { return posts().size() == 2 && conversation->phase() == Phase::idle; }));
    // Comparing the bytes shows that the retry sends the note as it was kept.
    EXPECT_EQ(audioOf(posts()[1]), audioOf(posts()[0])); // the very same note
    EXPECT_FALSE(conversation->hasPendingRecording());
    EXPECT_TRUE(conversation->error().isEmpty());
}

TEST_F(ConversationTest, LiveRepliesAreReadAloudAndANewNoteCutsThemOff)
{
    // Added before opening, so it comes with the first list: it must be shown but not spoken.
    history << messageJson("old", "to_ulmarin", "Ancienne réponse");
    openAndSettle();
    ASSERT_TRUE(conversation->live());
    EXPECT_EQ(conversation->messages().size(), 1);
    EXPECT_TRUE(synthesizer->spoken.isEmpty()); // history is not news

    // The stream is opened with the same token as the other requests, sent as a bearer token.
    const auto authorization = server.requests("GET", "/v1/events").first().header("authorization");
    EXPECT_EQ(authorization, "Bearer jeton");

    server.send("message", messageJson("r1", "to_ulmarin", "C’est déployé."));
    ASSERT_TRUE(waitUntil([&] { return conversation->phase() == Phase::leadSpeaking; }));
    ASSERT_EQ(synthesizer->spoken.size(), 1);
    EXPECT_EQ(synthesizer->spoken.first().text, "C’est déployé.");
    EXPECT_EQ(conversation->messages().size(), 2);

    // The same message again (a status change) is not read twice.
    server.send("message", messageJson("r1", "to_ulmarin", "C’est déployé."));
    // An event whose data is not JSON must be passed over without disturbing the conversation.
    server.send("message", "not json");
    QCoreApplication::processEvents();

    // Starting a note while a reply is being read silences the reply first, so that the microphone
    // does not record it.
    conversation->startTalking();
    EXPECT_EQ(conversation->phase(), Phase::recording);
    EXPECT_FALSE(synthesizer->isSpeaking());
    EXPECT_EQ(synthesizer->spoken.size(), 1);
    // Cancelling leaves the recording phase directly, without going through busy as stopTalking()
    // does for a note long enough to send.
    conversation->cancelTalking();
    EXPECT_EQ(conversation->phase(), Phase::idle);

    // Read to the end, the phase comes back to idle; a replay reads it again.
    conversation->replay(QStringLiteral("r1"));
    EXPECT_EQ(conversation->phase(), Phase::leadSpeaking);
    // Plays the end of the speech, which brings the phase back to idle.
    synthesizer->finish();
    ASSERT_TRUE(waitUntil([&] { return conversation->phase() == Phase::idle; }));
    // The first reading and the replay. The repeated event in between added nothing.
    EXPECT_EQ(synthesizer->spoken.size(), 2);
}

TEST_F(ConversationTest, MutedRepliesAreShownButNotRead)
{
    openAndSettle();
    conversation->muteFor(60);
    // The mute counts once the server has answered, so the reply must not be pushed before this.
    ASSERT_TRUE(waitUntil([&] { return conversation->muted(); }));
    // The whole object is compared, so an extra key would fail too. The parentheses around the
    // expected value keep the macro from splitting it at the commas inside the braces.
    EXPECT_EQ(QJsonDocument::fromJson(server.requests("POST", "/v1/mute").first().body).object(),
              (QJsonObject{{"muted", true}, {"minutes", 60}}));
    server.send("message", messageJson("r2", "to_ulmarin", "Silence."));
    // Waiting for the message to be listed proves that the event was handled; only then does an
    // empty spoken list mean anything.
    ASSERT_TRUE(waitUntil([&] { return conversation->messages().size() == 1; }));
    EXPECT_TRUE(synthesizer->spoken.isEmpty());
    EXPECT_EQ(conversation->phase(), Phase::idle);
}

TEST_F(ConversationTest, AChannelEventRefetchesTheChannels)
{
    openAndSettle();
    // The opening has already fetched the channels, so the test counts from here.
    const qsizetype before = server.requests("GET", "/v1/channels").size();
    // The event's data is empty: its name alone calls for the new fetch.
    server.send("channels", "{}");
    ASSERT_TRUE(waitUntil([&] { return server.requests("GET", "/v1/channels").size() == before + 1; }));
}

TEST_F(ConversationTest, AnEndedStreamComesBackOnTheNextActionNotByItself)
{
    openAndSettle();
    ASSERT_TRUE(conversation->live());
    server.closeStreams();
    ASSERT_TRUE(waitUntil([&] { return events->state() == EventStream::State::closed; }));
    // Nothing reconnects while nobody does anything.
    QTest::qWait(ParvoxTest::scaledMs(200));
    // The one request is that of the opening.
    EXPECT_EQ(server.requests("GET", "/v1/events").size(), 1);

    // Added while the stream is closed and never pushed as an event, so only a new fetch of the
    // list can bring it.
    history << messageJson("missed", "to_ulmarin", "Pendant la coupure");
    // Sending is the action that opens the stream again.
    conversation->sendText(QStringLiteral("Tu es là ?"));
    ASSERT_TRUE(waitUntil([&] { return conversation->live(); }));
    EXPECT_EQ(server.requests("GET", "/v1/events").size(), 2);
    // What was missed comes from the list fetched once the stream is back.
    ASSERT_TRUE(waitUntil([&] { return synthesizer->spoken.size() == 1; }));
    // Unlike the history of a first opening, a reply found after a cut counts as news and is read
    // aloud.
    EXPECT_EQ(synthesizer->spoken.first().text, "Pendant la coupure");
}

TEST_F(ConversationTest, WithoutEventsOnTheServerMessagesAreFetchedAfterSendsAndSwitches)
{
    // Must come before the opening, so that the very first stream request finds no events and the
    // state settles on unavailable.
    server.setEventsAvailable(false);
    openAndSettle();
    EXPECT_EQ(events->state(), EventStream::State::unavailable);
    const auto fetches = [&] { return server.requests("GET", "/v1/messages").size(); };
    // Taken after the opening's own fetches; the send and the switch below each add exactly one.
    const qsizetype atStart = fetches();

    history << messageJson("r3", "to_ulmarin", "Réponse sans flux");
    conversation->sendText(QStringLiteral("Alors ?"));
    ASSERT_TRUE(waitUntil([&] { return fetches() == atStart + 1; }));
    // With no stream, a reply that first appears in a later fetch is what counts as news.
    ASSERT_TRUE(waitUntil([&] { return synthesizer->spoken.size() == 1; }));

    conversation->selectChannel(QStringLiteral("c2"));
    ASSERT_TRUE(waitUntil([&] { return fetches() == atStart + 2; }));
    // The choice is also written to the settings, where other parts of the app read it.
    EXPECT_EQ(Channels::current(settings)->id, "c2");
    EXPECT_TRUE(conversation->messages().isEmpty()); // r3 belongs to c1

    // The server is asked again only when the app comes back, never by a timer.
    QTest::qWait(ParvoxTest::scaledMs(200));
    EXPECT_EQ(server.requests("GET", "/v1/events").size(), 1);
    conversation->comeBack();
    ASSERT_TRUE(waitUntil([&] { return server.requests("GET", "/v1/events").size() == 2; }));
}

TEST_F(ConversationTest, AFailedTextIsKeptForRenvoyerAndLetGoOnceSent)
{
    openAndSettle();
    QSignalSpy sent(conversation.get(), &Conversation::textSent);
    sendStatus = 503;
    conversation->sendText(QStringLiteral(" Déploie "));
    ASSERT_TRUE(waitUntil([&] { return !conversation->error().isEmpty(); }));
    // What is kept is the trimmed text, the same that a retry sends.
    EXPECT_EQ(conversation->pendingText(), QStringLiteral("Déploie"));
    EXPECT_TRUE(conversation->hasPendingSend());
    EXPECT_EQ(conversation->error(), "Le Mac est occupé. Le texte est gardé : touchez « Renvoyer ».");
    // textSent stays silent on a failure, so whoever listens knows that the text has not gone.
    EXPECT_EQ(sent.size(), 0);

    sendStatus = 201;
    conversation->retrySend();
    ASSERT_TRUE(waitUntil([&] { return sent.size() == 1; }));
    // The signal carries the text that was sent.
    EXPECT_EQ(sent.first().first().toString(), "Déploie");
    EXPECT_EQ(posts().size(), 2);
    EXPECT_EQ(QJsonDocument::fromJson(posts()[1].body).object().value("text").toString(), "Déploie");
    EXPECT_FALSE(conversation->hasPendingSend());
    EXPECT_TRUE(conversation->error().isEmpty());
}

TEST_F(ConversationTest, RetryingAFailedTurnAsksTheServerAndShowsTheMessageQueuedAgain)
{
    // Written by hand because messageJson() always says "delivered" and has no error field.
    history << R"({"id":"u1","direction":"to_lead","text":"Bonjour","status":"failed","error":"Le bot a échoué.",)"
               R"("created_at":"2025-03-01T14:05:09.123Z","channel_id":"c1"})";
    openAndSettle();
    ASSERT_EQ(conversation->messages().size(), 1);
    EXPECT_EQ(conversation->messages().first().error, QStringLiteral("Le bot a échoué."));
    conversation->retryTurn(QStringLiteral("u1"));
    // The server's answer has the same id, so it changes the listed message in place.
    ASSERT_TRUE(waitUntil([&] { return conversation->messages().first().status == "queued"; }));
    const auto retries = server.requests("POST", "/v1/messages/u1/retry");
    ASSERT_EQ(retries.size(), 1);
    EXPECT_EQ(retries.first().header("authorization"), "Bearer jeton");
    // The answer carries no error, so the old reason must go with the old status.
    EXPECT_FALSE(conversation->messages().first().error);

    // The second retry is refused, and the server's message becomes the conversation's error as it
    // stands.
    retryStatus = 409;
    conversation->retryTurn(QStringLiteral("u1"));
    ASSERT_TRUE(waitUntil([&] { return conversation->error() == "Ce message n’a pas échoué."; }));
}

TEST_F(ConversationTest, OnlyTheShownChannelsRepliesAreReadAnotherMarksItsChannel)
{
    openAndSettle();
    QSignalSpy channels(conversation.get(), &Conversation::channelsChanged);
    server.send("message", messageJson("o1", "to_ulmarin", "Réponse d’Ops", QStringLiteral("c2")));
    ASSERT_TRUE(waitUntil([&] { return conversation->hasNews(QStringLiteral("c2")); }));
    EXPECT_FALSE(conversation->hasNews(QStringLiteral("c1")));
    // How often the signal comes is left open; the view only needs to be told at least once.
    EXPECT_GE(channels.size(), 1);
    // Sent after the Ops reply on the same stream. Once this one is spoken and is the only one,
    // the other has been handled and passed over.
    server.send("message", messageJson("l1", "to_ulmarin", "Réponse du lead"));
    ASSERT_TRUE(waitUntil([&] { return synthesizer->spoken.size() == 1; }));
    EXPECT_EQ(synthesizer->spoken.first().text, "Réponse du lead");

    // Seen once shown; it is not read then either: the screen shows it.
    conversation->selectChannel(QStringLiteral("c2"));
    EXPECT_FALSE(conversation->hasNews(QStringLiteral("c2")));
    // The history is empty, so this message can only be the one the stream brought while c1 was
    // shown.
    EXPECT_EQ(conversation->messages().size(), 1);
    QCoreApplication::processEvents();
    EXPECT_EQ(synthesizer->spoken.size(), 1);
}

TEST_F(ConversationTest, ARevokedDeviceIsToldToPairAgainAndCloseForgetsEverything)
{
    history << messageJson("old", "to_ulmarin", "Ancienne réponse");
    openAndSettle();
    sendStatus = 401;
    QSignalSpy unauthorized(conversation.get(), &Conversation::unauthorizedChanged);
    conversation->sendText(QStringLiteral("Encore là ?"));
    ASSERT_TRUE(waitUntil([&] { return conversation->unauthorized(); }));
    EXPECT_EQ(conversation->error(), Conversation::unauthorizedText());
    EXPECT_EQ(unauthorized.size(), 1);
    // A refused send also ends the stream, since the token it was opened with is the one refused.
    EXPECT_FALSE(conversation->live());

    // Opened again on a server that no longer knows the token: its event stream says so too.
    conversation->close();
    server.setEventsAvailable(false); // the handler answers the stream's request too
    server.setHandler([](const RecordedRequest&) { return FakeResponse::json(401, R"({"error":{"message":"Appareil non autorisé."}})"); });
    // Connects the stream directly instead of calling open(), so no other request can be what
    // reports the refusal.
    events->connectTo(ParvoxAPI(server.url(), QStringLiteral("jeton")));
    ASSERT_TRUE(waitUntil([&] { return conversation->unauthorized(); }));

    // Closing clears the refusal along with messages, channels, error and anything waiting to be
    // sent, so the next pairing starts empty.
    conversation->close();
    EXPECT_FALSE(conversation->isOpen());
    EXPECT_FALSE(conversation->unauthorized());
    EXPECT_TRUE(conversation->messages().isEmpty());
    EXPECT_TRUE(conversation->channels().isEmpty());
    EXPECT_TRUE(conversation->error().isEmpty());
    EXPECT_FALSE(conversation->hasPendingSend());
}
