/*
 * Wires the talk objects onto fakes and gives window tests a window that is ready to use. The
 * fakes' raw pointers are taken before ownership moves on, so tests can still drive them; opening
 * and saving both wait on the conversation's state.
 */
#include "TalkFixture.h"

#include "ConversationPage.h"
#include "MessageList.h"
#include "RunTask.h"
#include "WindowTransitions.h"

#include "ParvoxKit/Core/HttpExchange.h"

#include <QApplication>
#include <QTest>

using ParvoxTest::waitUntil;

TalkFixture::TalkFixture()
{
    auto synth = std::make_unique<FakeSynthesizer>();
    synthesizer = synth.get();
    speaker = std::make_unique<ParvoxKit::Speaker>(true, settings, std::move(synth));
    auto mic = std::make_unique<ScriptedInput>();
    input = mic.get();
    recorder = std::make_unique<Recorder>(std::move(mic));
    events = std::make_unique<EventStream>(ParvoxKit::threadNetwork());
    // Built last because it takes the other three by reference; the header also declares it after
    // them, so it is destroyed first.
    conversation = std::make_unique<Conversation>(*speaker, *recorder, *events);
}

std::unique_ptr<TalkWindow> TalkWindowFixture::openWindow(QSize size, qsizetype rows)
{
    auto window = std::make_unique<TalkWindow>(pairing, *conversation);
    window->resize(size);
    window->show();
    conversation->open(ParvoxKit::ParvoxAPI(server.url(), QStringLiteral("jeton")));
    window->showConversation();
    const MessageList* list = window->conversationPage()->messageList();
    // EXPECT, since ASSERT cannot be used in a function that returns a value: after a timeout the
    // test goes on with the window as it stands.
    EXPECT_TRUE(waitUntil([&] {
        return list->rows().size() == rows && conversation->live() && !conversation->isWaitingForServer();
    }));
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    QApplication::processEvents();
    return window;
}

void TalkWindowFixture::save(QWidget& window, const QString& name)
{
    EXPECT_TRUE(waitUntil([&] {
        return !conversation->isWaitingForServer() && WindowTransitions::running(&window).isEmpty();
    }));
    EXPECT_TRUE(window.grab().save(ParvoxTest::artifactPath(name)));
}
