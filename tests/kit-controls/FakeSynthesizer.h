#pragma once
// A synthesizer without sound: records what it is asked to speak and reports ends when the
// test says so, optionally from another thread as the real service does.

#include "ParvoxKit/Speech/SpeechSynthesizer.h"

#include <QList>
#include <thread>

namespace KitControlsTest {

class FakeSynthesizer : public ParvoxKit::SpeechSynthesizer {
public:
    struct Spoken {
        Utterance utterance;
        QString text;
        QString language;
        std::optional<ParvoxKit::SpeechVoice> voice;
        float rate;
    };

    // What the test reads after handing the synthesizer to a Speaker.
    struct Record {
        QList<Spoken> spoken;
        QList<Utterance> speaking; // not yet finished nor cancelled
        int stops = 0;
        bool notifyFromOtherThread = false;
        bool hung = false; // takes texts and never reports anything, not even a cut-off
        QList<ParvoxKit::SpeechVoice> voices;
        std::optional<ParvoxKit::SpeechVoice> languageVoice;
        Observer* observer = nullptr;
    };

    explicit FakeSynthesizer(std::shared_ptr<Record> record) : m_record(std::move(record)) {}

    void setObserver(Observer* observer) override { m_record->observer = observer; }

    Utterance speak(const QString& text, const QString& language, const std::optional<ParvoxKit::SpeechVoice>& voice,
                    float rate) override
    {
        const Utterance u = ++m_last;
        m_record->spoken.append({u, text, language, voice, rate});
        m_record->speaking.append(u);
        return u;
    }

    void stopSpeaking() override
    {
        ++m_record->stops;
        if (m_record->hung)
            return;
        const QList<Utterance> cut = m_record->speaking;
        m_record->speaking.clear();
        for (Utterance u : cut)
            notify(m_record, u, true);
    }

    bool isSpeaking() const override { return !m_record->speaking.isEmpty(); }
    QList<ParvoxKit::SpeechVoice> voices() override { return m_record->voices; }
    std::optional<ParvoxKit::SpeechVoice> voiceForLanguage(const QString&) override { return m_record->languageVoice; }
    bool reportsVoiceQuality() const override { return true; }

    // The service finished speaking this utterance.
    static void finish(const std::shared_ptr<Record>& record, Utterance u)
    {
        if (!record->speaking.removeOne(u))
            return;
        notify(record, u, false);
    }

private:
    static void notify(const std::shared_ptr<Record>& record, Utterance u, bool cancelled)
    {
        Observer* observer = record->observer;
        if (!observer)
            return;
        auto call = [observer, u, cancelled] {
            if (cancelled)
                observer->utteranceCancelled(u);
            else
                observer->utteranceFinished(u);
        };
        if (record->notifyFromOtherThread)
            std::thread(call).join();
        else
            call();
    }

    std::shared_ptr<Record> m_record;
    Utterance m_last = 0;
};

} // namespace KitControlsTest
