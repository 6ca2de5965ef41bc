#pragma once
// One voice note at a time: samples from the microphone, the live input level, the two-minute
// limit and the 0.3 s floor, and the finished note as Ogg Opus. Knows nothing of widgets.

#include "AudioInput.h"

#include <QList>
#include <QObject>
#include <memory>
#include <optional>

class Recorder : public QObject {
    Q_OBJECT
public:
    static constexpr int sampleRate = 16000;
    static constexpr qint64 maxSamples = 120 * sampleRate; // two minutes
    static constexpr qint64 minSamples = sampleRate * 3 / 10; // 0.3 s

    explicit Recorder(std::unique_ptr<AudioInput> input, QObject* parent = nullptr);
    ~Recorder() override;

    bool isRecording() const { return m_recording; }
    // Starts a note; the French reason when the microphone cannot be had.
    std::optional<QString> start();
    // Ends the note: the Ogg Opus file, or none when it is shorter than 0.3 s.
    std::optional<QByteArray> finish();
    void cancel();

    // 0…1 from the loudness of the last captured chunk; cheap, read at every frame.
    double level() const { return m_level; }
    double seconds() const { return double(m_samples.size()) / sampleRate; }

    static QString tooShortText();
    static QString limitText();

signals:
    void recordingChanged(bool recording);
    // Two minutes reached: capture has stopped, finish() hands over what was recorded.
    void limitReached();
    void failed(const QString& reason);

private:
    void take(const QByteArray& pcm);
    void setRecording(bool recording);

    std::unique_ptr<AudioInput> m_input;
    QList<qint16> m_samples;
    double m_level = 0;
    bool m_recording = false;
    bool m_atLimit = false;
};
