#include "Recorder.h"

#include "OggOpusEncoder.h"

#include <QtEndian>
#include <cmath>

Recorder::Recorder(std::unique_ptr<AudioInput> input, QObject* parent) : QObject(parent), m_input(std::move(input))
{
    connect(m_input.get(), &AudioInput::captured, this, &Recorder::take);
    connect(m_input.get(), &AudioInput::failed, this, [this](const QString& reason) {
        if (!m_recording)
            return;
        m_samples.clear();
        m_level = 0;
        setRecording(false);
        emit failed(reason);
    });
}

Recorder::~Recorder() = default;

QString Recorder::tooShortText()
{
    return QStringLiteral("Trop court : maintenez le bouton pendant que vous parlez.");
}

QString Recorder::limitText()
{
    return QStringLiteral("Deux minutes au plus : l’enregistrement s’arrête et part.");
}

void Recorder::setRecording(bool recording)
{
    if (m_recording == recording)
        return;
    m_recording = recording;
    emit recordingChanged(recording);
}

std::optional<QString> Recorder::start()
{
    if (m_recording)
        return std::nullopt;
    m_samples.clear();
    m_samples.reserve(10 * sampleRate);
    m_level = 0;
    m_atLimit = false;
    if (std::optional<QString> problem = m_input->start())
        return problem;
    setRecording(true);
    return std::nullopt;
}

void Recorder::take(const QByteArray& pcm)
{
    if (!m_recording || m_atLimit)
        return;
    const qsizetype count = pcm.size() / 2;
    const qsizetype room = maxSamples - m_samples.size();
    const qsizetype kept = std::min<qsizetype>(count, room);
    double sum = 0;
    for (qsizetype i = 0; i < kept; ++i) {
        const qint16 sample = qFromLittleEndian<qint16>(pcm.constData() + 2 * i);
        m_samples.append(sample);
        sum += double(sample) * sample;
    }
    if (kept > 0) {
        // −50 dBFS and below reads as silence, 0 dBFS as full.
        const double rms = std::sqrt(sum / kept) / 32768.0;
        const double db = rms > 0 ? 20 * std::log10(rms) : -100;
        m_level = std::clamp((db + 50) / 50, 0.0, 1.0);
    }
    if (m_samples.size() >= maxSamples) {
        m_atLimit = true;
        m_input->stop();
        emit limitReached();
    }
}

std::optional<QByteArray> Recorder::finish()
{
    if (!m_recording)
        return std::nullopt;
    if (!m_atLimit)
        m_input->stop(); // may still hand over the last samples
    setRecording(false);
    m_level = 0;
    const QList<qint16> samples = std::exchange(m_samples, {});
    if (samples.size() < minSamples)
        return std::nullopt;
    return OggOpus::encode(samples);
}

void Recorder::cancel()
{
    if (!m_recording)
        return;
    m_input->stop();
    m_samples.clear();
    m_level = 0;
    setRecording(false);
}
