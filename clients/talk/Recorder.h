#pragma once
// One voice note at a time: samples from the microphone, the live input level, the two-minute
// limit and the 0.3 s floor, and the note as Ogg Opus. The samples are encoded as they come, so
// that ending a note of any length leaves only its last frames to encode, and never on the GUI
// thread: an input that delivers on a thread of its own (the sound server's) has them encoded
// there, waking no other thread; what comes on the GUI thread goes to a thread of the
// recorder's own. Knows nothing of widgets.

#include "AudioInput.h"

#include <QFuture>
#include <QObject>
#include <QThreadPool>
#include <atomic>
#include <memory>
#include <optional>

class Recorder : public QObject {
    Q_OBJECT
public:
    static constexpr int sampleRate = 16000;
    static constexpr qint64 maxSamples = 120 * sampleRate; // two minutes
    static constexpr qint64 minSamples = sampleRate * 3 / 10; // 0.3 s
    // What comes on the GUI thread reaches the encoder thread 80 ms at a time, and the last
    // handful is encoded in about a millisecond at release.
    static constexpr qint64 batchSamples = sampleRate * 8 / 100;
    // On the input's own thread the encoder takes 200 ms at a time: its tables stay warm through
    // a batch (a fifth less CPU than a frame or two at each wake-up), and the release still has
    // only about a millisecond of encoding left.
    static constexpr qint64 threadBatchSamples = sampleRate / 5;

    explicit Recorder(std::unique_ptr<AudioInput> input, QObject* parent = nullptr);
    ~Recorder() override;

    // Starts a note; the French reason when the microphone cannot be had.
    std::optional<QString> start();
    // Ends the note. None when it is shorter than 0.3 s; else the Ogg Opus file to come, once
    // the encoder has taken the last samples (none in it when the encoder could not be set up).
    std::optional<QFuture<std::optional<QByteArray>>> finish();
    void cancel();

    // 0…1 from the loudness of the last captured chunk; cheap, read at every frame.
    double level() const { return m_level.load(std::memory_order_relaxed); }
    double seconds() const { return double(m_samples.load(std::memory_order_relaxed)) / sampleRate; }
    // Samples of the note under way captured but not yet encoded: how far the encoder lags.
    qint64 backlog() const;

    static QString tooShortText();
    static QString limitText();

signals:
    // Two minutes reached: capture has stopped, finish() hands over what was recorded.
    void limitReached();
    void failed(const QString& reason);

private:
    struct Note;

    void take(const QByteArray& pcm);
    void takeHeld();
    void encodeBatch();
    void stopAtLimit();

    std::unique_ptr<AudioInput> m_input;
    // One thread: the chunks are encoded in the order they came. It goes 30 s after the last
    // note, so an idle app keeps no encoder thread.
    QThreadPool m_encoding;
    // The input's thread may run take() between its start() and the return of its stop(): what
    // take() reads is set before the one and changed only after the other, and what the GUI
    // thread reads meanwhile is atomic.
    std::shared_ptr<Note> m_note;
    QByteArray m_batch; // taken on the GUI thread, not yet handed to the encoder
    std::atomic<qint64> m_samples{0};
    std::atomic<double> m_level{0};
    bool m_recording = false;
    std::atomic<bool> m_atLimit{false};
};
