#pragma once
// Scripted stand-ins for the microphone and the speech service.

#include "AudioInput.h"

#include "ParvoxKit/Speech/SpeechSynthesizer.h"

#include <QtEndian>
#include <atomic>
#include <cmath>
#include <thread>

// A microphone the test plays samples into; or none at all.
class ScriptedInput : public AudioInput {
public:
    std::optional<QString> problem; // what start() reports, when set
    std::atomic<bool> running = false;
    int starts = 0;
    int chunkSamples = 1600; // 100 ms; a real microphone hands over 60 ms at a time
    bool ownThread = false;  // play() emits from a thread of its own, as the sound server's input

    std::optional<QString> start() override
    {
        ++starts;
        if (problem)
            return problem;
        running = true;
        return std::nullopt;
    }
    void stop() override { running = false; }

    // seconds of a 440 Hz tone at half scale, in chunks of chunkSamples.
    void play(double seconds)
    {
        if (ownThread) {
            std::thread player([this, seconds] { emitTone(seconds); });
            player.join();
        } else {
            emitTone(seconds);
        }
    }

private:
    void emitTone(double seconds)
    {
        const int total = int(std::lround(seconds * 16000));
        for (int done = 0; done < total && running;) {
            const int count = std::min(chunkSamples, total - done);
            QByteArray chunk(count * 2, Qt::Uninitialized);
            for (int i = 0; i < count; ++i)
                qToLittleEndian<qint16>(qint16(16000 * std::sin(2 * M_PI * 440 * (done + i) / 16000.0)),
                                        chunk.data() + 2 * i);
            done += count;
            emit captured(chunk);
        }
    }
};

class FakeSynthesizer : public ParvoxKit::SpeechSynthesizer {
public:
    struct Spoken {
        Utterance id;
        QString text;
    };
    QList<Spoken> spoken;
    int stops = 0;
    Observer* observer = nullptr;
    std::optional<Utterance> current;

    void setObserver(Observer* o) override { observer = o; }
    Utterance speak(const QString& text, const QString&, const std::optional<ParvoxKit::SpeechVoice>&, float) override
    {
        const Utterance id = Utterance(spoken.size() + 1);
        spoken.append({id, text});
        current = id;
        return id;
    }
    void stopSpeaking() override
    {
        ++stops;
        if (const auto id = std::exchange(current, std::nullopt); id && observer)
            observer->utteranceCancelled(*id);
    }
    bool isSpeaking() const override { return current.has_value(); }
    QList<ParvoxKit::SpeechVoice> voices() override { return {}; }
    bool reportsVoiceQuality() const override { return false; }
    std::optional<ParvoxKit::SpeechVoice> voiceForLanguage(const QString&) override { return std::nullopt; }

    void finish()
    {
        if (const auto id = std::exchange(current, std::nullopt); id && observer)
            observer->utteranceFinished(*id);
    }
};
