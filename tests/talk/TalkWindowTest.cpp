// The talk window at a phone's 360 × 720 and at desktop size, light and dark, with the keys a
// desktop user talks with. Saves what it draws under test-artifacts/talk-*.png.

#include "Appearance.h"
#include "Conversation.h"
#include "ConversationPage.h"
#include "EventStream.h"
#include "FakeEventServer.h"
#include "MessageList.h"
#include "PairingFlow.h"
#include "PairingPage.h"
#include "Recorder.h"
#include "RunTask.h"
#include "TalkFixture.h"
#include "TalkWindow.h"
#include "TestEnvironment.h"
#include "WindowTransitions.h"

#include "ParvoxKit/Core/HttpExchange.h"
#include "ParvoxKit/Widgets/MessageRow.h"
#include "ParvoxKit/Speech/Speaker.h"
#include "ParvoxKit/Widgets/StatusPill.h"
#include "ParvoxKit/Widgets/TalkButton.h"

#include <QSettings>
#include <QApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

using namespace ParvoxKit;
using ParvoxTest::FakeResponse;
using ParvoxTest::RecordedRequest;
using ParvoxTest::waitUntil;

namespace {

// One message as compact JSON text, which the handler below joins with commas into the server's
// list. The text goes through fromUtf8 because it holds accents. Time and channel are the same for
// each message, and c1 is the first channel the handler lists.
QByteArray message(const char* id, const char* direction, const char* text, const char* status = "delivered")
{
    return QJsonDocument(QJsonObject{{"id", id}, {"direction", direction}, {"text", QString::fromUtf8(text)},
                                     {"status", status}, {"created_at", "2025-03-01T14:05:09.123Z"},
                                     {"channel_id", "c1"}})
        .toJson(QJsonDocument::Compact);
}

class TalkWindowTest : public TalkWindowFixture {
protected:
    void SetUp() override
    {
        // Set before a test opens its window, so the first requests already find their answers.
        // The three messages are why the tests ask openWindow for 3 rows. Only the path is
        // compared, so a POST to /v1/messages gets this same list back.
        server.setHandler([](const RecordedRequest& request) {
            if (request.path == "/v1/channels")
                return FakeResponse::json(200, R"({"channels":[{"id":"c1","name":"Lead Dev"},{"id":"c2","name":"Ops"}]})");
            if (request.path == "/v1/messages")
                return FakeResponse::json(200, "{\"messages\":["
                    + message("m1", "from_ulmarin", "Où en est le déploiement de la version 2.4 ?") + ","
                    + message("m2", "to_ulmarin", "Terminé : les 214 tests passent et la revue attend ton avis sur la "
                                                  "migration de la base.") + ","
                    + message("m3", "from_ulmarin", "Lance la mise en production.", "queued") + "]}");
            if (request.path == "/v1/me")
                return FakeResponse::json(200, R"({"muted":false})");
            return FakeResponse::json(404, "{}");
        });
    }

    // The scheme is set on the application, which outlives the test: without this, a test that
    // ends in dark would hand dark to the next one.
    void TearDown() override { Appearance::apply(*qApp, Appearance::Scheme::light); }
};

} // namespace

TEST_F(TalkWindowTest, PhoneAndDesktopLayoutsInBothSchemes)
{
    struct Case {
        QSize size;
        Appearance::Scheme scheme;
        const char* name;
    };
    for (const Case& c : {Case{{360, 720}, Appearance::Scheme::light, "talk-phone-light.png"},
                          Case{{360, 720}, Appearance::Scheme::dark, "talk-phone-dark.png"},
                          Case{{1100, 720}, Appearance::Scheme::light, "talk-desktop-light.png"},
                          Case{{1100, 720}, Appearance::Scheme::dark, "talk-desktop-dark.png"}}) {
        SCOPED_TRACE(c.name);
        // Applied before the window is built, so that it starts in this case's scheme and not in
        // the one the previous case left.
        Appearance::apply(*qApp, c.scheme);
        auto window = openWindow(c.size, 3);
        ConversationPage* page = window->conversationPage();
        // Taken from the page's own threshold, so the expected layout follows if wideFrom moves.
        const bool desktop = c.size.width() >= ConversationPage::wideFrom;
        EXPECT_EQ(page->isWide(), desktop);

        // Everything one needs to talk stands inside the window, nothing overlapping.
        const QRect inside = window->rect();
        // A widget's own position is relative to its parent; mapping its origin to the window puts
        // all these rectangles in the coordinates of window->rect(), where they can be compared.
        const auto rectOf = [&](QWidget* w) { return QRect(w->mapTo(window.get(), QPoint()), w->size()); };
        const QRect talk = rectOf(page->talkButton());
        const QRect list = rectOf(page->messageList());
        const QRect text = rectOf(page->textField());
        for (const QRect& r : {talk, list, text, rectOf(page->channelPicker()), rectOf(page->statusPill())})
            EXPECT_TRUE(inside.contains(r)) << r.x() << "," << r.y() << " " << r.width() << "×" << r.height();
        EXPECT_FALSE(talk.intersects(list));
        EXPECT_FALSE(talk.intersects(text));
        // QRect's right() and bottom() name the last pixel inside: a list at x 0 and 700 wide has
        // right() 699, so a neighbour touching it starts at 700 and passes.
        if (desktop)
            EXPECT_GE(talk.left(), list.right()); // the talk controls have their own column
        else
            EXPECT_GE(talk.top(), text.bottom());
        EXPECT_GE(list.height(), 200); // the messages keep room on a phone
        EXPECT_EQ(page->channelPicker()->currentText(), "Lead Dev");
        EXPECT_EQ(page->statusText(), "En direct");
        save(*window, QString::fromLatin1(c.name));
    }
}

TEST_F(TalkWindowTest, SpaceHeldTalksAndEscapeCancels)
{
    auto window = openWindow({1100, 720}, 3);
    ConversationPage* page = window->conversationPage();
    page->setFocus();

    // The phase is read straight after the key event, with no wait: recording has to start while
    // the press is handled.
    QTest::keyPress(page, Qt::Key_Space);
    ASSERT_EQ(conversation->phase(), Conversation::Phase::recording);
    EXPECT_EQ(page->talkButton()->phase(), TalkButton::Phase::recording);
    EXPECT_EQ(page->statusText(), "Enregistrement…");
    QTest::keyPress(page, Qt::Key_Space, Qt::NoModifier, -1); // auto-repeat of the held key
    QTest::keyRelease(page, Qt::Key_Space);
    EXPECT_EQ(conversation->phase(), Conversation::Phase::idle);
    EXPECT_EQ(page->noticeLabel()->text(), Recorder::tooShortText()); // nothing was said
    EXPECT_TRUE(page->noticeLabel()->isVisible());

    QTest::keyPress(page, Qt::Key_Space);
    // 16000 samples in ten chunks of 1600, emitted on this thread, so all of them are out when
    // play() returns. Escape thus has a full second of sound to drop, unlike the empty recording
    // above.
    input->play(1.0);
    QTest::keyPress(page, Qt::Key_Escape);
    EXPECT_EQ(conversation->phase(), Conversation::Phase::idle);
    // Lets work already queued run first, so that a message wrongly sent would have a chance to
    // reach the server before the check.
    QApplication::processEvents();
    EXPECT_TRUE(server.requests("POST", "/v1/messages").isEmpty());

    // Locked mode: a press starts, the next press sends.
    conversation->setLocked(true);
    EXPECT_TRUE(page->talkButton()->locked());
    QTest::keyPress(page, Qt::Key_Space);
    // In locked mode the release must change nothing; the phase checked next would be idle if it
    // still ended the recording.
    QTest::keyRelease(page, Qt::Key_Space);
    ASSERT_EQ(conversation->phase(), Conversation::Phase::recording);
    // Played only once recording is on, because the scripted input emits nothing while it is not
    // running.
    input->play(0.6);
    QTest::keyPress(page, Qt::Key_Space);
    // The request travels through the event loop, hence the wait. The server's record covers the
    // whole test, so exactly one also means that neither the short press nor the cancelled one
    // sent anything.
    ASSERT_TRUE(waitUntil([&] { return server.requests("POST", "/v1/messages").size() == 1; }));

    // In the text field a space is typed, not talked.
    page->textField()->setFocus();
    // A space taken by the page as its talk key would be lost to the field and leave "ab".
    QTest::keyClicks(page->textField(), QStringLiteral("a b"));
    EXPECT_EQ(page->textField()->text(), "a b");
}

TEST_F(TalkWindowTest, PairingPageAtPhoneSizeShowsItsErrors)
{
    // Each pass has a new window but the same pairing flow, so the second starts with a flow that
    // has already refused a link. The conversation is never opened here, which is why openWindow
    // and its wait for messages are not used.
    for (Appearance::Scheme scheme : {Appearance::Scheme::light, Appearance::Scheme::dark}) {
        Appearance::apply(*qApp, scheme);
        TalkWindow window(pairing, *conversation);
        window.resize(360, 720);
        window.show();
        window.showPairing();
        // Has a web address's form but is no pairing link, so the page must show the error checked
        // below.
        pairing.pairWithLink(QStringLiteral("https://pas-un-lien"));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        EXPECT_TRUE(window.pairingPage()->errorLabel()->isVisible());
        // Only the start is compared, which leaves the rest of the message free to change.
        EXPECT_TRUE(window.pairingPage()->errorLabel()->text().startsWith("Lien d’appairage invalide"));
        const QRect code(window.pairingPage()->codeField()->mapTo(&window, QPoint()), window.pairingPage()->codeField()->size());
        EXPECT_TRUE(window.rect().contains(code));
        save(window, scheme == Appearance::Scheme::dark ? "talk-pairing-dark.png" : "talk-pairing-light.png");
    }
}
