#pragma once
// AudioInput on the chosen Qt Multimedia input, the default one unless the settings name another
// (PulseAudio or PipeWire underneath). Nothing of
// Qt Multimedia exists between recordings, so an idle app holds no audio stream open.

#include "AudioInput.h"

#include <QPointer>
#include <memory>

class QAudioSource;
class QIODevice;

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
    std::unique_ptr<QAudioSource> m_source;
    std::unique_ptr<AudioInput> m_monitor; // a chosen monitor source, which Qt cannot open
    QPointer<QIODevice> m_device;
};
