#include "Recorder.h"

#include "OggOpusEncoder.h"

#include <QMetaObject>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>
#include <QtEndian>
#include <atomic>
#include <cmath>

// What the encoder thread holds of a note: the recorder may drop it (a cancel) while chunks
// are still queued, and they then finish on their own.
struct Recorder::Note {
    OggOpus::Encoder encoder;
    std::atomic<qint64> backlog{0};
    QByteArray held; // taken on the input's thread, not yet encoded there

    void encodeHeld()
    {
        const qsizetype count = held.size() / 2;
        qint16 samples[OggOpus::frameSamples];
        for (qsizetype at = 0; at < count;) {
            const qsizetype n = std::min<qsizetype>(OggOpus::frameSamples, count - at);
            qFromLittleEndian<qint16>(held.constData() + 2 * at, n, samples);
            encoder.append(samples, n);
            at += n;
        }
        held.resize(0); // its room is kept for the next batch
    }
};

Recorder::Recorder(std::unique_ptr<AudioInput> input, QObject* parent) : QObject(parent), m_input(std::move(input))
{
    m_encoding.setMaxThreadCount(1);
    // Direct: what comes on the input's own thread is taken and encoded there.
    connect(m_input.get(), &AudioInput::captured, this, &Recorder::take, Qt::DirectConnection);
    connect(m_input.get(), &AudioInput::failed, this, [this](const QString& reason) {
        if (!m_recording)
            return;
        m_note.reset();
        m_batch.clear();
        m_samples = 0;
        m_level = 0;
        m_recording = false;
        emit failed(reason);
    });
}

// The input's thread ends before the members take() uses go; the pool then waits for the
// chunks it still holds, at most one note's backlog.
Recorder::~Recorder()
{
    m_input->stop();
}

QString Recorder::tooShortText()
{
    return QStringLiteral("Trop court : maintenez le bouton pendant que vous parlez.");
}

QString Recorder::limitText()
{
    return QStringLiteral("Deux minutes au plus : l’enregistrement s’arrête et part.");
}

qint64 Recorder::backlog() const
{
    return m_note ? m_note->backlog.load() : 0;
}

std::optional<QString> Recorder::start()
{
    if (m_recording)
        return std::nullopt;
    m_samples = 0;
    m_level = 0;
    m_atLimit = false;
    m_batch.clear();
    // Ready before the input starts: its thread may deliver at once.
    m_note = std::make_shared<Note>();
    m_recording = true;
    if (std::optional<QString> problem = m_input->start()) {
        m_note.reset();
        m_recording = false;
        return problem;
    }
    return std::nullopt;
}

void Recorder::take(const QByteArray& pcm)
{
    if (!m_recording || m_atLimit || !m_note)
        return;
    const qint64 before = m_samples.load(std::memory_order_relaxed);
    const qsizetype count = pcm.size() / 2;
    const qsizetype kept = std::min<qsizetype>(count, maxSamples - before);
    const bool onGuiThread = QThread::currentThread() == thread();
    if (kept > 0) {
        double sum = 0;
        for (qsizetype i = 0; i < kept; ++i) {
            const double sample = qFromLittleEndian<qint16>(pcm.constData() + 2 * i);
            sum += sample * sample;
        }
        // −50 dBFS and below reads as silence, 0 dBFS as full.
        const double rms = std::sqrt(sum / kept) / 32768.0;
        const double db = rms > 0 ? 20 * std::log10(rms) : -100;
        m_level.store(std::clamp((db + 50) / 50, 0.0, 1.0), std::memory_order_relaxed);
        m_samples.store(before + kept, std::memory_order_relaxed);

        if (onGuiThread) {
            takeHeld();
            m_batch.append(pcm.constData(), 2 * kept);
            if (m_batch.size() >= 2 * batchSamples)
                encodeBatch();
        } else {
            m_note->held.append(pcm.constData(), 2 * kept);
            if (m_note->held.size() >= 2 * threadBatchSamples)
                m_note->encodeHeld();
        }
    }
    if (before + kept >= maxSamples) {
        m_atLimit = true;
        if (onGuiThread) {
            stopAtLimit();
        } else {
            // The input cannot be stopped from its own thread; the GUI thread does it, unless
            // the note has ended meanwhile.
            QMetaObject::invokeMethod(this, [this, note = std::weak_ptr<Note>(m_note)] {
                if (m_recording && m_note && note.lock() == m_note)
                    stopAtLimit();
            }, Qt::QueuedConnection);
        }
    }
}

void Recorder::stopAtLimit()
{
    m_input->stop();
    emit limitReached();
}

// What the input's thread left unencoded when it stopped comes before what the GUI thread takes.
void Recorder::takeHeld()
{
    if (m_note && !m_note->held.isEmpty())
        m_batch.prepend(std::exchange(m_note->held, {}));
}

void Recorder::encodeBatch()
{
    takeHeld();
    if (m_batch.isEmpty() || !m_note)
        return;
    const QByteArray chunk = std::exchange(m_batch, {});
    m_note->backlog += chunk.size() / 2;
    m_encoding.start([note = m_note, chunk] {
        const qsizetype n = chunk.size() / 2;
        std::unique_ptr<qint16[]> samples(new qint16[size_t(n)]);
        qFromLittleEndian<qint16>(chunk.constData(), n, samples.get());
        note->encoder.append(samples.get(), n);
        note->backlog -= n;
    });
}

std::optional<QFuture<std::optional<QByteArray>>> Recorder::finish()
{
    if (!m_recording)
        return std::nullopt;
    m_input->stop(); // may still hand over the last samples; already stopped at the limit
    encodeBatch();
    m_recording = false;
    m_level = 0;
    const std::shared_ptr<Note> note = std::exchange(m_note, {});
    if (m_samples < minSamples || !note)
        return std::nullopt;
    return QtConcurrent::run(&m_encoding, [note] { return note->encoder.finish(); });
}

void Recorder::cancel()
{
    if (!m_recording)
        return;
    m_input->stop();
    m_note.reset();
    m_batch.clear();
    m_samples = 0;
    m_level = 0;
    m_recording = false;
}
