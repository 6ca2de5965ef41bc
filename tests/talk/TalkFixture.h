#pragma once
// The talk app as main.cpp puts it together, on a scripted microphone and a fake speech service,
// against a streaming fake server, in a fresh HOME; TalkWindowFixture adds the window.

#include "Conversation.h"
#include "EventStream.h"
#include "FakeEventServer.h"
#include "PairingFlow.h"
#include "Recorder.h"
#include "TalkFakes.h"
#include "TalkWindow.h"
#include "TestEnvironment.h"

#include "ParvoxKit/Speech/Speaker.h"

#include <QSettings>
#include <QSize>
#include <gtest/gtest.h>
#include <memory>

class TalkFixture : public ::testing::Test {
protected:
    TalkFixture();

    ParvoxTest::TempHome home;
    QSettings settings; // the app's own, under the home above
    FakeEventServer server;
    FakeSynthesizer* synthesizer = nullptr;
    ScriptedInput* input = nullptr;
    std::unique_ptr<ParvoxKit::Speaker> speaker;
    std::unique_ptr<Recorder> recorder;
    std::unique_ptr<EventStream> events;
    std::unique_ptr<Conversation> conversation;
};

class TalkWindowFixture : public TalkFixture {
protected:
    // The window on the conversation at that size, once `rows` messages are shown, the events
    // live and the server's answers in.
    std::unique_ptr<TalkWindow> openWindow(QSize size, qsizetype rows);

    // Saves the window under test-artifacts/ once it shows what it will show: the server
    // answered, the pill's pulse and text roll and the buttons' springs at rest.
    void save(QWidget& window, const QString& name);

    PairingFlow pairing;
};
