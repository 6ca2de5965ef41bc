#pragma once
// Reads texts aloud in French and tells the caller when each one is done. A new text always
// cuts off the one being spoken: a Speaker never queues. Used on the GUI thread.

#include "ParvoxKit/Speech/parvoxkitspeech_export.h"
#include "ParvoxKit/Speech/SpeechSynthesizer.h"

#include <QLatin1String>
#include <QObject>
#include <functional>
#include <memory>
#include <optional>

class QSettings;

namespace ParvoxKit {

class SpeakerPrivate;

class PARVOXKITSPEECH_EXPORT Speaker : public QObject {
    Q_OBJECT
public:
    static constexpr QLatin1String rateKey{"speechRate"};
    static constexpr double defaultRate = 0.58;
    static constexpr QLatin1String language{"fr-FR"};

    // The number stored under rateKey in settings; defaultRate when nothing is stored there or
    // it is not a number.
    static double rate(const QSettings& settings);

    // The first installed "fr-FR" voice of premium quality, else the first of enhanced quality,
    // else the service's own voice for "fr-FR" (which may be none).
    static std::optional<SpeechVoice> chooseVoice(const QList<SpeechVoice>& installed,
                                                  const std::optional<SpeechVoice>& languageVoice);
    // chooseVoice on what the synthesizer reports, worked out once for the whole process.
    static std::optional<SpeechVoice> voice(SpeechSynthesizer& synthesizer);

    // appSession has no effect. Speaks through Speech Dispatcher, at the rate stored in settings
    // (read again for each text), which must outlive the speaker.
    Speaker(bool appSession, QSettings& settings, QObject* parent = nullptr);
    // Speaks through the given synthesizer (tests, other services).
    Speaker(bool appSession, QSettings& settings, std::unique_ptr<SpeechSynthesizer> synthesizer,
            QObject* parent = nullptr);
    ~Speaker() override;

    // How long a text may take before its completion runs anyway: a speech service whose audio
    // output is broken takes the text and never reports its end. 2 s plus 150 ms a character.
    static int completionDeadlineMs(const QString& text);

    // Cuts off what is being spoken (its completion then runs as for stop) and speaks text.
    // onFinish runs once, on the GUI thread, after this text has been spoken or cut off, or
    // once its deadline has passed without word from the service (the text is then cut off).
    void speak(const QString& text, std::function<void()> onFinish = {});
    // The same, telling onEnd whether the text was spoken to its end: false when it was cut off
    // (by stop, by another text, by its deadline) or no speech service took it.
    void speakReporting(const QString& text, std::function<void(bool spokenToTheEnd)> onEnd);
    // Stops at once; the pending completion runs.
    void stop();
    bool isSpeaking() const;

    // Completions waiting for their utterance to end.
    int pendingCompletions() const;

private:
    std::unique_ptr<SpeakerPrivate> d;
};

} // namespace ParvoxKit
