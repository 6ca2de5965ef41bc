#pragma once
// The platform seam under Speaker: something that speaks one utterance at a time and reports
// when each one finished or was cut off. Speech Dispatcher in the product, a fake in tests.

#include "ParvoxKit/Speech/parvoxkitspeech_export.h"

#include <QList>
#include <QString>
#include <optional>

namespace ParvoxKit {

struct PARVOXKITSPEECH_EXPORT SpeechVoice {
    enum class Quality { unknown = 0, standard = 1, enhanced = 2, premium = 3 };

    QString name;     // what the service needs to select it
    QString language; // BCP 47, as the service reports it ("fr-FR")
    Quality quality = Quality::unknown;

    friend bool operator==(const SpeechVoice&, const SpeechVoice&) = default;
};

class PARVOXKITSPEECH_EXPORT SpeechSynthesizer {
public:
    using Utterance = quint64; // unique per synthesizer, never 0

    // Told when an utterance ends; may be called on any thread.
    class Observer {
    public:
        virtual ~Observer() = default;
        virtual void utteranceFinished(Utterance utterance) = 0;
        virtual void utteranceCancelled(Utterance utterance) = 0;
    };

    virtual ~SpeechSynthesizer() = default;

    // After it returns, no more notifications reach the previous observer.
    virtual void setObserver(Observer* observer) = 0;

    // Queues text behind what is being spoken; the result names it in the notifications. With
    // no voice the service picks its own for the language.
    virtual Utterance speak(const QString& text, const QString& language, const std::optional<SpeechVoice>& voice,
                            float rate) = 0;
    // Cuts off what is being spoken, at once; each utterance cut off is reported cancelled.
    virtual void stopSpeaking() = 0;
    virtual bool isSpeaking() const = 0;

    // The installed voices in the service's order, and the service's own voice for a language.
    // Both may block on the service: call them from where waiting does no harm.
    virtual QList<SpeechVoice> voices() = 0;
    // False when the service reports no quality for its voices (all are Quality::unknown):
    // then no voice can be preferred for its quality and the list need not be asked for.
    virtual bool reportsVoiceQuality() const = 0;
    virtual std::optional<SpeechVoice> voiceForLanguage(const QString& language) = 0;
};

} // namespace ParvoxKit
