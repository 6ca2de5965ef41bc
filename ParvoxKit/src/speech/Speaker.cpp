#include "ParvoxKit/Speech/Speaker.h"

#include "SpeechDispatcherSynthesizer.h"

#include <QMetaObject>
#include <QSettings>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <mutex>

namespace ParvoxKit {

double Speaker::rate()
{
    const QVariant stored = QSettings().value(rateKey);
    bool ok = false;
    const double value = stored.toDouble(&ok);
    return ok && std::isfinite(value) ? value : defaultRate;
}

std::optional<SpeechVoice> Speaker::chooseVoice(const QList<SpeechVoice>& installed,
                                                const std::optional<SpeechVoice>& languageVoice)
{
    for (SpeechVoice::Quality wanted : {SpeechVoice::Quality::premium, SpeechVoice::Quality::enhanced})
        for (const SpeechVoice& v : installed)
            if (v.language == language && v.quality == wanted)
                return v;
    return languageVoice;
}

std::optional<SpeechVoice> Speaker::voice(SpeechSynthesizer& synthesizer)
{
    static std::once_flag once;
    static std::optional<SpeechVoice> chosen;
    std::call_once(once, [&] {
        // Without qualities no voice can win on quality: the list would be fetched for nothing.
        const QList<SpeechVoice> installed = synthesizer.reportsVoiceQuality() ? synthesizer.voices() : QList<SpeechVoice>();
        chosen = chooseVoice(installed, synthesizer.voiceForLanguage(language));
    });
    return chosen;
}

Speaker::Speaker(bool appSession, QObject* parent)
    : Speaker(appSession, std::make_unique<SpeechDispatcherSynthesizer>(), parent)
{
}

Speaker::Speaker(bool, std::unique_ptr<SpeechSynthesizer> synthesizer, QObject* parent)
    : QObject(parent), m_synth(std::move(synthesizer))
{
    m_synth->setObserver(this);
}

Speaker::~Speaker()
{
    m_synth->setObserver(nullptr);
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
    return 2000 + 150 * int(std::min<qsizetype>(text.size(), 1'000'000));
}

void Speaker::speakReporting(const QString& text, std::function<void(bool spokenToTheEnd)> onEnd)
{
    m_synth->stopSpeaking();
    const auto utterance = m_synth->speak(text, language, voice(*m_synth), float(rate()));
    m_current = utterance;
    if (!onEnd)
        return;
    m_callbacks.insert(utterance, std::move(onEnd));
    QTimer::singleShot(completionDeadlineMs(text), this, [this, utterance] { expire(utterance); });
}

void Speaker::stop()
{
    m_synth->stopSpeaking();
}

bool Speaker::isSpeaking() const
{
    return m_synth->isSpeaking();
}

// Notifications come on the synthesizer's threads; the table is only touched on ours.
void Speaker::utteranceFinished(SpeechSynthesizer::Utterance utterance)
{
    QMetaObject::invokeMethod(this, [this, utterance] { complete(utterance, true); }, Qt::QueuedConnection);
}

void Speaker::utteranceCancelled(SpeechSynthesizer::Utterance utterance)
{
    QMetaObject::invokeMethod(this, [this, utterance] { complete(utterance, false); }, Qt::QueuedConnection);
}

void Speaker::complete(SpeechSynthesizer::Utterance utterance, bool spokenToTheEnd)
{
    const auto callback = m_callbacks.take(utterance);
    if (callback)
        callback(spokenToTheEnd);
}

// The service never said: cut the text off, so that it stops counting as spoken, and complete
// it now. Whatever the service reports later finds no completion left.
void Speaker::expire(SpeechSynthesizer::Utterance utterance)
{
    const auto callback = m_callbacks.take(utterance);
    if (!callback)
        return;
    if (utterance == m_current)
        m_synth->stopSpeaking();
    callback(false);
}

} // namespace ParvoxKit
