// The conversation as the user sees it, against a scripted server: the newest message in view
// (at a start, after a switch, as replies come) unless the user has scrolled up, every message
// state in the rows, a failed text kept, a failed turn retried, a revoked device led back to
// pairing. Saves what it draws under test-artifacts/talk-*.png.

#include "Conversation.h"
#include "ConversationPage.h"
#include "EventStream.h"
#include "FakeEventServer.h"
#include "MessageList.h"
#include "MessageState.h"
#include "PairingFlow.h"
#include "PairingPage.h"
#include "Recorder.h"
#include "RunTask.h"
#include "TalkFixture.h"
#include "TalkWindow.h"
#include "TestEnvironment.h"
#include "WindowTransitions.h"

#include "ParvoxKit/Core/Channels.h"
#include "ParvoxKit/Core/HttpExchange.h"
#include "ParvoxKit/Core/Pairing.h"
#include "ParvoxKit/Widgets/MessageRow.h"
#include "ParvoxKit/Widgets/TalkButton.h"
#include "ParvoxKit/Speech/Speaker.h"

#include <QSettings>
#include <QApplication>
#include <QComboBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>

using namespace ParvoxKit;
using ParvoxTest::FakeResponse;
using ParvoxTest::RecordedRequest;
using ParvoxTest::waitUntil;

namespace {

// Returns an object rather than bytes so that tests can add fields such as "error" or
// "waiting_for" before it goes into history or through compact().
QJsonObject message(const QString& id, const QString& direction, const QString& text, const QString& channel,
                    const QString& status = QStringLiteral("delivered"))
{
    return {{"id", id}, {"direction", direction}, {"text", text}, {"status", status},
            {"created_at", "2025-03-01T14:05:09.123Z"}, {"channel_id", channel}};
}

QByteArray compact(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

class ConversationViewTest : public TalkWindowFixture {
protected:
    void SetUp() override
    {
        // The fields are read at each request, so a test can change sendStatus with the window
        // open and the next send sees it.
        server.setHandler([this](const RecordedRequest& request) { return answer(request); });
    }

    // Plays the server for the window. Only c1 has a specialty, so the label can be tested both
    // shown and hidden, and the list holds every channel's messages, which leaves it to the app to
    // show the current one's.
    FakeResponse answer(const RecordedRequest& request)
    {
        if (request.path == "/v1/channels")
            return FakeResponse::json(200, R"({"channels":[{"id":"c1","name":"Lead Dev","specialty":"Suit les déploiements"},)"
                                           R"({"id":"c2","name":"Ops"}]})");
        if (request.path == "/v1/messages" && request.method == "GET")
            return FakeResponse::json(200, compact({{"messages", history}}));
        if (request.path == "/v1/me")
            return FakeResponse::json(200, R"({"muted":false})");
        if (request.path == "/v1/messages" && request.method == "POST") {
            if (sendStatus == 401)
                return FakeResponse::json(401, R"({"error":{"message":"Appareil non autorisé."}})");
            if (sendStatus != 201)
                return FakeResponse::json(sendStatus, R"({"error":{"message":"Le Mac est occupé."}})");
            // Each accepted send gets this same answer, whatever was typed; tests look at the
            // recorded requests for the text.
            return FakeResponse::json(201, compact(message(QStringLiteral("sent"), QStringLiteral("to_lead"),
                                                            QStringLiteral("Envoyé"), QStringLiteral("c1"), QStringLiteral("queued"))));
        }
        // Reached only by the longer retry path, as a plain send has already returned above.
        if (request.path.endsWith("/retry")) {
            // Carries the id of the failed turn in the test of message states, without its error,
            // so that its row turns from failed to queued.
            QJsonObject again = message(QStringLiteral("failed"), QStringLiteral("to_lead"), QStringLiteral("Relance la base"),
                                        QStringLiteral("c1"), QStringLiteral("queued"));
            return FakeResponse::json(200, compact(again));
        }
        return FakeResponse::json(404, R"({"error":{"message":"Introuvable."}})");
    }

    // Appends messages with ids from "c1-1" to "c1-20" for a count of 20: odd ones go to the lead,
    // even ones are replies. The text is long enough to wrap, so that the list is taller than the
    // window and has something to scroll.
    void addMessages(const QString& channel, int count)
    {
        for (int i = 1; i <= count; ++i)
            history.append(message(QStringLiteral("%1-%2").arg(channel).arg(i), i % 2 ? QStringLiteral("to_lead") : QStringLiteral("to_ulmarin"),
                                   QStringLiteral("Message %1 du canal %2, assez long pour tenir sur deux lignes à cette largeur.")
                                       .arg(i)
                                       .arg(channel),
                                   channel));
    }

    static MessageList* list(TalkWindow& window) { return window.conversationPage()->messageList(); }

    // The last row stands whole inside the visible part of the list.
    static bool lastRowInView(MessageList* list)
    {
        // Lets this be polled before the first row exists; last() must not be called on an empty
        // list.
        if (list->rows().isEmpty())
            return false;
        MessageRow* last = list->rows().last();
        // mapTo() gives the row's place in viewport coordinates, so the scroll position is already
        // taken into account.
        const QRect row(last->mapTo(list->viewport(), QPoint()), last->size());
        // A row without a height has not been laid out yet and must not pass as visible.
        // contains() wants the row whole, so one cut at the bottom edge fails.
        return last->height() > 0 && list->viewport()->rect().contains(row);
    }

    // Holds the messages of both channels together, in the order the server lists them.
    QJsonArray history;
    int sendStatus = 201;
};

} // namespace

TEST_F(ConversationViewTest, TheNewestMessageStaysInViewUnlessTheUserScrolledUp)
{
    addMessages(QStringLiteral("c1"), 20);
    addMessages(QStringLiteral("c2"), 20);
    // The history has 40 messages, but only the 20 of the channel shown become rows.
    auto window = openWindow({360, 720}, 20);
    MessageList* messages = list(*window);
    QScrollBar* bar = messages->verticalScrollBar();

    // A start shows the latest messages.
    ASSERT_TRUE(waitUntil([&] { return bar->maximum() > 0 && lastRowInView(messages); }));
    // The last row being in view could be luck; this also requires the bar to stand at its very
    // end.
    EXPECT_EQ(bar->value(), bar->maximum());

    // A reply comes into view.
    server.send("message", compact(message(QStringLiteral("r1"), QStringLiteral("to_ulmarin"), QStringLiteral("Nouvelle réponse"), QStringLiteral("c1"))));
    // The row count is part of the condition because the previous last row was already in view:
    // without it the wait could end before the reply arrives.
    ASSERT_TRUE(waitUntil([&] { return messages->rows().size() == 21 && lastRowInView(messages); }));
    EXPECT_FALSE(messages->newMessagesButton()->isVisible());

    // Scrolled up to read: the next one does not pull the user down, the affordance does.
    bar->setValue(0);
    // Leaving the end by the scroll bar is enough to stop the list from following new messages.
    EXPECT_FALSE(messages->followsEnd());
    server.send("message", compact(message(QStringLiteral("r2"), QStringLiteral("to_ulmarin"), QStringLiteral("Encore une"), QStringLiteral("c1"))));
    ASSERT_TRUE(waitUntil([&] { return messages->rows().size() == 22 && messages->newMessagesButton()->isVisible(); }));
    // Runs layout and scrolling still queued, so that a late jump to the end would show in the
    // checks below.
    QApplication::processEvents();
    EXPECT_EQ(bar->value(), 0);
    EXPECT_FALSE(lastRowInView(messages));
    EXPECT_EQ(messages->newMessagesButton()->text(), "Nouveaux messages");
    save(*window, QStringLiteral("talk-new-messages.png"));
    // The click does three things: it scrolls to the end, hides the button and makes the list
    // follow new messages again.
    QTest::mouseClick(messages->newMessagesButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return lastRowInView(messages); }));
    EXPECT_FALSE(messages->newMessagesButton()->isVisible());
    EXPECT_TRUE(messages->followsEnd());

    // A switch shows the other channel's latest messages, even from a scrolled-up list.
    bar->setValue(0);
    // The list stands at the top and no longer follows the end, so showing c2's last message
    // requires the switch to reset that.
    conversation->selectChannel(QStringLiteral("c2"));
    ASSERT_TRUE(waitUntil([&] { return messages->rows().size() == 20 && lastRowInView(messages); }));
    // Makes sure the rows are those of c2 and not the other channel's.
    EXPECT_EQ(messages->rows().last()->message().id, "c2-20");
    EXPECT_FALSE(messages->newMessagesButton()->isVisible());
}

TEST_F(ConversationViewTest, AReaderScrolledUpKeepsTheRowTheyReadWhenTheOldestGo)
{
    // Fills the list to its limit, so that a single new message pushes the oldest row out.
    addMessages(QStringLiteral("c1"), MessageList::maxRows);
    auto window = openWindow({360, 720}, MessageList::maxRows);
    MessageList* messages = list(*window);
    QScrollBar* bar = messages->verticalScrollBar();
    ASSERT_TRUE(waitUntil([&] { return bar->maximum() > 0 && lastRowInView(messages); }));
    // Halfway up there are rows on both sides: the oldest can go without being the one read, and
    // the end is out of view.
    bar->setValue(bar->maximum() / 2);
    MessageRow* read = nullptr;
    // Finds the first row that reaches into the view. With the bar at 500, a row at y 460 and 60
    // high ends at 519, so it is the one being read.
    for (MessageRow* row : messages->rows()) {
        if (!read && row->geometry().bottom() >= bar->value())
            read = row;
    }
    ASSERT_NE(read, nullptr);
    // The id is kept, not just the pointer, so that the row can be looked up again after the list
    // has changed.
    const QString id = read->message().id;
    // The row's distance from the top of the view, negative when its top is cut off: 460 - 500
    // gives -40.
    const int offset = read->y() - bar->value();

    // One more: the list keeps its newest maxRows, so the oldest row goes.
    server.send("message", compact(message(QStringLiteral("r1"), QStringLiteral("to_ulmarin"), QStringLiteral("Nouvelle"), QStringLiteral("c1"))));
    // The count cannot tell when the message has arrived, since it is maxRows before and after;
    // the last id can.
    ASSERT_TRUE(waitUntil([&] { return messages->rows().last()->message().id == "r1"; }));
    EXPECT_EQ(messages->rows().size(), MessageList::maxRows);
    // c1-1 has gone, so the rows above the reader have become shorter by one.
    EXPECT_EQ(messages->rows().first()->message().id, "c1-2");
    EXPECT_FALSE(messages->followsEnd());
    EXPECT_TRUE(messages->newMessagesButton()->isVisible());
    MessageRow* still = nullptr;
    for (MessageRow* row : messages->rows()) {
        if (row->message().id == id)
            still = row;
    }
    ASSERT_NE(still, nullptr);
    // When 60 pixels go from above, the row moves from 460 to 400 and the bar must follow from 500
    // to 440, which keeps the offset at -40. The wait leaves time for the layout; on a failure
    // both offsets are printed.
    EXPECT_TRUE(waitUntil([&] { return still->y() - bar->value() == offset; })) << still->y() - bar->value() << " " << offset;
    // Moving the bar to hold the row in place must not count as a return to the end.
    EXPECT_FALSE(messages->followsEnd());
}

TEST_F(ConversationViewTest, EveryMessageStateReadsInItsRowAndAFailedTurnOffersRéessayer)
{
    const QString c1 = QStringLiteral("c1");
    QJsonObject waiting = message(QStringLiteral("waiting"), QStringLiteral("to_lead"), QStringLiteral("Le lead est en pause ?"), c1, QStringLiteral("queued"));
    // The status is "queued" like the first message's; this field alone changes the caption to say
    // who cannot be reached.
    waiting.insert("waiting_for", "lead");
    QJsonObject transcribing = message(QStringLiteral("note"), QStringLiteral("to_lead"), QString(), c1, QStringLiteral("transcribing"));
    // With an empty text, this is what makes the row say "Message vocal".
    transcribing.insert("audio", true);
    // The progress text, when there is one, is shown as the caption word for word.
    transcribing.insert("progress", "Téléchargement du modèle de transcription : 42 %");
    QJsonObject failed = message(QStringLiteral("failed"), QStringLiteral("to_lead"), QStringLiteral("Relance la base"), c1, QStringLiteral("failed"));
    const QString reason = QStringLiteral("Le bot « lead » a échoué (code de sortie 3). Sortie d’erreur : ValueError: clé invalide");
    failed.insert("error", reason);
    // The reply's text is already the reason, so its caption only says that the reply failed
    // instead of giving the reason twice.
    QJsonObject failedReply = message(QStringLiteral("reply"), QStringLiteral("to_ulmarin"), reason, c1, QStringLiteral("failed"));
    failedReply.insert("error", reason);
    // The order matters: expected[] below is matched by index, and rows[2] and rows[4] are the
    // voice note and the failed turn.
    history = QJsonArray{message(QStringLiteral("queued"), QStringLiteral("to_lead"), QStringLiteral("Déploie la 2.4"), c1, QStringLiteral("queued")),
                         waiting, transcribing,
                         message(QStringLiteral("done"), QStringLiteral("to_lead"), QStringLiteral("Merci"), c1),
                         failed, failedReply,
                         message(QStringLiteral("ok"), QStringLiteral("to_ulmarin"), QStringLiteral("C’est déployé."), c1)};
    // Tall enough for the seven rows, so that the saved picture shows every state at once.
    auto window = openWindow({420, 1000}, 7);
    const QList<MessageRow*> rows = list(*window)->rows();
    EXPECT_EQ(list(*window)->verticalScrollBar()->maximum(), 0); // they fit: nothing to scroll

    struct Expected {
        const char* caption; // empty: none
        bool failed;
        bool retry;
    };
    // Only the failed turn sent by the user offers a retry; the failed reply is marked as failed
    // but has no button.
    const Expected expected[] = {
        {"En file d’attente", false, false},
        {"En attente : lead injoignable", false, false},
        {"Téléchargement du modèle de transcription : 42 %", false, false},
        {"Remis", false, false},
        {"Échec : Le bot « lead » a échoué (code de sortie 3). Sortie d’erreur : ValueError: clé invalide", true, true},
        {"Réponse en échec", true, false},
        {"", false, false},
    };
    for (int i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i]->message().id.toStdString());
        const auto caption = rows[i]->caption();
        // An empty expected caption matches a row without one, because a null QString equals an
        // empty one.
        EXPECT_EQ(caption ? caption->text : QString(), QString::fromUtf8(expected[i].caption));
        EXPECT_EQ(caption && caption->failed, expected[i].failed);
        EXPECT_EQ(rows[i]->actionButton() != nullptr, expected[i].retry);
    }
    EXPECT_EQ(rows[2]->message().text, "Message vocal"); // a note not heard yet is not an empty row
    // The reason must wrap onto further lines, and its last words must still be there, not cut
    // short.
    EXPECT_GE(rows[4]->captionLines().size(), 2);         // a long reason wraps, whole
    EXPECT_TRUE(rows[4]->captionLines().last().endsWith("clé invalide"));

    // The specialty of the channel's bot stands under the picker.
    EXPECT_TRUE(window->conversationPage()->specialtyLabel()->isVisible());
    EXPECT_EQ(window->conversationPage()->specialtyLabel()->text(), "Suit les déploiements");
    save(*window, QStringLiteral("talk-message-states.png"));

    QTest::mouseClick(rows[4]->actionButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return server.requests("POST", "/v1/messages/failed/retry").size() == 1; }));
    // The rows are asked for again at each try, because the list may build new ones when a message
    // changes; the pointers taken above must not be used after the click.
    ASSERT_TRUE(waitUntil([&] {
        const auto now = list(*window)->rows();
        return now.size() == 7 && now[4]->caption() && now[4]->caption()->text == "En file d’attente" && !now[4]->actionButton();
    }));
}

TEST_F(ConversationViewTest, AFailedTextStaysInTheFieldWithRenvoyer)
{
    auto window = openWindow({360, 720}, 0);
    ConversationPage* page = window->conversationPage();
    sendStatus = 503;
    page->textField()->setText(QStringLiteral("Relance la base"));
    // Return sends the text, just as a user would, so the field, the conversation and the error
    // label are tested together.
    QTest::keyClick(page->textField(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return page->retryButton()->isVisible(); }));
    // The field is cleared by a successful send only, so nothing has to be typed again.
    EXPECT_EQ(page->textField()->text(), "Relance la base");
    EXPECT_EQ(page->errorLabel()->text(), "Le Mac est occupé. Le texte est gardé : touchez « Renvoyer ».");
    save(*window, QStringLiteral("talk-text-kept.png"));

    sendStatus = 201;
    QTest::mouseClick(page->retryButton(), Qt::LeftButton);
    // The field empties and the button goes once the server has accepted the retry, not at the
    // click.
    ASSERT_TRUE(waitUntil([&] { return page->textField()->text().isEmpty() && !page->retryButton()->isVisible(); }));
    EXPECT_EQ(server.requests("POST", "/v1/messages").size(), 2);
}

TEST_F(ConversationViewTest, AReplyOnAnotherChannelMarksItInThePicker)
{
    auto window = openWindow({360, 720}, 0);
    QComboBox* picker = window->conversationPage()->channelPicker();
    server.send("message", compact(message(QStringLiteral("o1"), QStringLiteral("to_ulmarin"), QStringLiteral("Ops répond"), QStringLiteral("c2"))));
    // Index 1 is Ops, as the picker keeps the server's order. channelTitle() builds the marked
    // name, so the test does not depend on what the mark looks like.
    ASSERT_TRUE(waitUntil([&] { return picker->itemText(1) == ConversationPage::channelTitle(QStringLiteral("Ops"), true); }));
    EXPECT_EQ(picker->itemText(0), "Lead Dev");
    EXPECT_TRUE(list(*window)->rows().isEmpty()); // not shown on Lead Dev
    save(*window, QStringLiteral("talk-channel-news.png"));
    conversation->selectChannel(QStringLiteral("c2"));
    // Showing the channel takes the mark away, and the reply that came earlier is now its only
    // row.
    ASSERT_TRUE(waitUntil([&] { return picker->itemText(1) == "Ops" && list(*window)->rows().size() == 1; }));
    EXPECT_FALSE(window->conversationPage()->specialtyLabel()->isVisible()); // Ops has none
    // The names the app keeps go to the kit's controls: the row signed by its channel, the button
    // naming the agent the choice made.
    EXPECT_EQ(list(*window)->rows().first()->author(), "Ops");
    EXPECT_EQ(list(*window)->rows().first()->agentName(), "Ops");
    // The phase is set by hand, as nothing is being spoken here; the point is the name in the
    // button's accessible text.
    window->conversationPage()->talkButton()->setPhase(TalkButton::Phase::leadSpeaking);
    EXPECT_EQ(window->conversationPage()->talkButton()->accessibilityText(), "Ops parle");
}

TEST_F(ConversationViewTest, ARevokedDeviceIsLedBackToPairingWithNothingStale)
{
    history.append(message(QStringLiteral("old"), QStringLiteral("to_ulmarin"), QStringLiteral("Ancienne réponse"), QStringLiteral("c1")));
    // Gives the settings a pairing, so that its removal can be checked after the click on the
    // repair button.
    Pairing::save(settings, server.url(), QStringLiteral("Lead Dev"), QStringLiteral("mac"));
    auto window = openWindow({360, 720}, 1);
    ConversationPage* page = window->conversationPage();
    sendStatus = 401;
    conversation->sendText(QStringLiteral("Tu es là ?"));
    ASSERT_TRUE(waitUntil([&] { return page->repairButton()->isVisible(); }));
    EXPECT_EQ(page->errorLabel()->text(), Conversation::unauthorizedText());
    // The unsent text does not bring « Renvoyer » here: the same token would only be refused
    // again.
    EXPECT_FALSE(page->retryButton()->isVisible());
    EXPECT_EQ(page->repairButton()->text(), "Appairer de nouveau");
    save(*window, QStringLiteral("talk-revoked.png"));

    // One click forgets the pairing, closes the conversation and goes back to the pairing page,
    // which says why.
    QTest::mouseClick(page->repairButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return window->currentPage() == window->pairingPage(); }));
    EXPECT_EQ(window->pairingPage()->errorLabel()->text(), PairingFlow::forgottenText());
    // Neither the server nor the channel list may stay in the settings, or they would turn up
    // again with the next pairing.
    EXPECT_FALSE(Pairing::server(settings));
    EXPECT_TRUE(Channels::list(settings).isEmpty());
    EXPECT_FALSE(conversation->isOpen());
    // The old page must be emptied too, although it is no longer the one shown.
    EXPECT_TRUE(page->messageList()->rows().isEmpty());
    save(*window, QStringLiteral("talk-repair.png"));
}
