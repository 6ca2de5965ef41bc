#pragma once
// AudioInput on the chosen input, the default one unless the settings name another: Qt
// Multimedia's list says which (and whether there is one at all), and the sound server records
// it straight through libpulse (PulseAudio or PipeWire underneath), which costs far fewer
// wake-ups than Qt's audio source. Nothing is open between recordings, so an idle app holds no
// audio stream.

#include "AudioInput.h"

#include <memory>

class QtAudioInput final : public AudioInput {
    Q_OBJECT
public:
    explicit QtAudioInput(QObject* parent = nullptr);
    ~QtAudioInput() override;

    std::optional<QString> start() override;
    void stop() override;

    static QString noMicrophoneText();
    static QString unavailableText();

private:
    std::unique_ptr<AudioInput> m_input;
};
