#pragma once
// SpeechSynthesizer on Speech Dispatcher (libspeechd). Every call to the service runs on a
// worker thread, so a slow, absent or hung service never holds up the GUI thread; an
// utterance the service cannot take in time is reported cancelled.

#include "parvoxkitspeech_tests_export.h"

#include "ParvoxKit/Speech/SpeechSynthesizer.h"

#include <QString>
#include <memory>

class QObject;

namespace ParvoxKit {

class PARVOXKITSPEECH_TESTS_EXPORT SpeechDispatcherSynthesizer final : public SpeechSynthesizer {
public:
    // How long an utterance may wait for the service (connection included) before it is
    // given up and reported cancelled.
    static constexpr int serviceTimeoutMs = 5000;
    // After a failed connection, utterances are cancelled at once for this long instead of
    // trying again each time.
    static constexpr int reconnectDelayMs = 10000;

    explicit SpeechDispatcherSynthesizer(const QString& clientName = QStringLiteral("parvox"));
    ~SpeechDispatcherSynthesizer() override;

    void setObserver(Observer* observer) override;
    Utterance speak(const QString& text, const QString& language, const std::optional<SpeechVoice>& voice,
                    float rate) override;
    void stopSpeaking() override;
    bool isSpeaking() const override;
    QList<SpeechVoice> voices() override;
    // None: Speech Dispatcher picks its own voice once the language is set.
    std::optional<SpeechVoice> voiceForLanguage(const QString& language) override;
    // Speech Dispatcher reports a voice's name, language and variant, never a quality.
    bool reportsVoiceQuality() const override { return false; }

    // The kit's speech rate (0 slowest, 0.5 the voice's normal pace, 1 fastest) on Speech
    // Dispatcher's scale (−100 slowest, 0 normal, +100 fastest): linear through the normal
    // pace, (rate − 0.5) × 200, rounded and clamped to −100…100 since the service refuses
    // anything outside; a rate that is not a number counts as normal. 0.58 gives +16.
    static int serviceRate(double rate);

    struct Shared;

private:
    std::shared_ptr<Shared> m_shared;
    std::unique_ptr<QObject> m_timers; // GUI-thread context of the deadlines
};

} // namespace ParvoxKit
