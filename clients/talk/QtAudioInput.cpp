#include "QtAudioInput.h"

#include "InputChoice.h"
#include "PulseMonitors.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSource>
#include <QMediaDevices>

QtAudioInput::QtAudioInput(QObject* parent) : AudioInput(parent) {}

QtAudioInput::~QtAudioInput()
{
    stop();
}

QString QtAudioInput::noMicrophoneText()
{
    return QStringLiteral("Aucun micro trouvé : vous pouvez toujours écrire votre message.");
}

QString QtAudioInput::unavailableText()
{
    return QStringLiteral("Le micro est inaccessible (autorisation refusée ou appareil occupé) : vous pouvez "
                          "toujours écrire votre message.");
}

std::optional<QString> QtAudioInput::start()
{
    stop();
    if (const std::optional<QByteArray> monitor = InputChoice::monitorSource()) {
        m_monitor = std::make_unique<PulseMonitorInput>(*monitor);
        connect(m_monitor.get(), &AudioInput::captured, this, &AudioInput::captured);
        connect(m_monitor.get(), &AudioInput::failed, this, &AudioInput::failed);
        std::optional<QString> problem = m_monitor->start();
        if (problem)
            m_monitor.reset();
        return problem;
    }
    const QAudioDevice device = InputChoice::device();
    if (device.isNull())
        return noMicrophoneText();
    QAudioFormat format;
    format.setSampleRate(16000);
    format.setChannelCount(1);
    format.setSampleFormat(QAudioFormat::Int16);
    if (!device.isFormatSupported(format))
        return unavailableText();

    m_source = std::make_unique<QAudioSource>(device, format);
    // Short buffers keep the level live and the release-to-send delay small.
    m_source->setBufferSize(16000 * 2 / 10);
    m_device = m_source->start();
    if (!m_device || m_source->error() != QAudio::NoError) {
        m_source.reset();
        return unavailableText();
    }
    connect(m_device, &QIODevice::readyRead, this, [this] {
        if (m_device)
            emit captured(m_device->readAll());
    });
    connect(m_source.get(), &QAudioSource::stateChanged, this, [this](QAudio::State state) {
        if (state == QAudio::StoppedState && m_source && m_source->error() != QAudio::NoError) {
            m_source.release()->deleteLater();
            emit failed(unavailableText());
        }
    });
    return std::nullopt;
}

void QtAudioInput::stop()
{
    if (m_monitor) {
        m_monitor->stop();
        m_monitor.reset();
    }
    if (!m_source)
        return;
    // What the source still holds belongs to the recording.
    if (m_device) {
        const QByteArray rest = m_device->readAll();
        if (!rest.isEmpty())
            emit captured(rest);
    }
    m_source->disconnect(this);
    m_source->stop();
    m_source.reset();
}
