/*
 * Speaks one text at a time in a fixed language and tells the caller whether it was spoken to the
 * end. Each speak stops the previous text, hands the new one to the synthesizer and files the
 * caller's callback under the utterance number. The synthesizer's notifications are queued to the
 * speaker's thread, where the first of a notification or the deadline takes the callback out and
 * runs it.
 */
#include "ParvoxKit/Speech/Speaker.h"

#include "SpeechDispatcherSynthesizer.h"

#include <QHash>
#include <QMetaObject>
#include <QSettings>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <mutex>

namespace ParvoxKit {

// The synthesizer's observer: its notifications come on the synthesizer's threads, and the
// completion table is only touched on the speaker's.
class SpeakerPrivate final : public SpeechSynthesizer::Observer {
public:
    SpeakerPrivate(Speaker* q, QSettings& settings, std::unique_ptr<SpeechSynthesizer> synthesizer)
        : q(q), settings(settings), synth(std::move(synthesizer))
    {
    }

    void utteranceFinished(SpeechSynthesizer::Utterance utterance) override
    {
        QMetaObject::invokeMethod(q, [this, utterance] { complete(utterance, true); }, Qt::QueuedConnection);
    }
    void utteranceCancelled(SpeechSynthesizer::Utterance utterance) override
    {
        QMetaObject::invokeMethod(q, [this, utterance] { complete(utterance, false); }, Qt::QueuedConnection);
    }

    void complete(SpeechSynthesizer::Utterance utterance, bool spokenToTheEnd)
    {
        // Taken out before it runs, so a callback may speak again and a second report finds only
        // an empty function.
        const auto callback = callbacks.take(utterance);
        if (callback)
            callback(spokenToTheEnd);
    }

    // The service never said: cut the text off, so that it stops counting as spoken, and complete
    // it now. Whatever the service reports later finds no completion left.
    void expire(SpeechSynthesizer::Utterance utterance)
    {
        const auto callback = callbacks.take(utterance);
        if (!callback)
            return;
        // A newer utterance may have replaced this one, and stopping would then cut off the wrong
        // text.
        if (utterance == current)
            synth->stopSpeaking();
        callback(false);
    }

    Speaker* q;
    QSettings& settings;
    std::unique_ptr<SpeechSynthesizer> synth;
    QHash<SpeechSynthesizer::Utterance, std::function<void(bool)>> callbacks;
    SpeechSynthesizer::Utterance current = 0; // the last one handed to the synthesizer
};

double Speaker::rate(const QSettings& settings)
{
    const QVariant stored = settings.value(rateKey);
    bool ok = false;
    const double value = stored.toDouble(&ok);
    // A missing or non-numeric setting leaves ok false, and infinities and NaN are refused as
    // well.
    return ok && std::isfinite(value) ? value : defaultRate;
}

std::optional<SpeechVoice> Speaker::chooseVoice(const QList<SpeechVoice>& installed,
                                                const std::optional<SpeechVoice>& languageVoice)
{
    // The whole list is searched for a premium voice before an enhanced one is considered, so list
    // order decides only within one quality.
    for (SpeechVoice::Quality wanted : {SpeechVoice::Quality::premium, SpeechVoice::Quality::enhanced})
        for (const SpeechVoice& v : installed)
            if (v.language == language && v.quality == wanted)
                return v;
    return languageVoice;
}

std::optional<SpeechVoice> Speaker::voice(SpeechSynthesizer& synthesizer)
{
    // The choice is made once per process: later speakers get the first one's voice, whatever
    // synthesizer they pass.
    static std::once_flag once;
    static std::optional<SpeechVoice> chosen;
    std::call_once(once, [&] {
        // Without qualities no voice can win on quality: the list would be fetched for nothing.
        const QList<SpeechVoice> installed = synthesizer.reportsVoiceQuality() ? synthesizer.voices() : QList<SpeechVoice>();
        chosen = chooseVoice(installed, synthesizer.voiceForLanguage(language));
    });
    return chosen;
}

Speaker::Speaker(bool appSession, QSettings& settings, QObject* parent)
    : Speaker(appSession, settings, std::make_unique<SpeechDispatcherSynthesizer>(), parent)
{
}

Speaker::Speaker(bool, QSettings& settings, std::unique_ptr<SpeechSynthesizer> synthesizer, QObject* parent)
    : QObject(parent), d(std::make_unique<SpeakerPrivate>(this, settings, std::move(synthesizer)))
{
    d->synth->setObserver(d.get());
}

Speaker::~Speaker()
{
    // Detached first, so that the synthesizer cannot notify a SpeakerPrivate that is being
    // destroyed.
    d->synth->setObserver(nullptr);
}

int Speaker::pendingCompletions() const
{
    return int(d->callbacks.size());
}

void Speaker::speak(const QString& text, std::function<void()> onFinish)
{
    if (onFinish)
        speakReporting(text, [onFinish = std::move(onFinish)](bool) { onFinish(); });
    else
        speakReporting(text, {});
}

int Speaker::completionDeadlineMs(const QString& text)
{
    // A text of 100 characters gets 2000 + 15000 = 17000 ms. The cap on the length keeps the
    // product within int.
    return 2000 + 150 * int(std::min<qsizetype>(text.size(), 1'000'000));
}

void Speaker::speakReporting(const QString& text, std::function<void(bool spokenToTheEnd)> onEnd)
{
    d->synth->stopSpeaking();
    const auto utterance = d->synth->speak(text, language, voice(*d->synth), float(rate(d->settings)));
    d->current = utterance;
    if (!onEnd)
        return;
    // Filing the callback after speak is early enough: completions are queued to this thread and
    // cannot run before this function returns.
    d->callbacks.insert(utterance, std::move(onEnd));
    QTimer::singleShot(completionDeadlineMs(text), this, [this, utterance] { d->expire(utterance); });
}

void Speaker::stop()
{
    d->synth->stopSpeaking();
}

bool Speaker::isSpeaking() const
{
    return d->synth->isSpeaking();
}

} // namespace ParvoxKit
