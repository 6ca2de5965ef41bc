#include "QtAudioInput.h"

#include "InputChoice.h"
#include "PulseInput.h"

#include <QAudioDevice>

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
    std::optional<QByteArray> source = InputChoice::monitorSource();
    if (!source) {
        const QAudioDevice device = InputChoice::device();
        if (device.isNull())
            return noMicrophoneText();
        source = device.id(); // the sound server's name for it
    }
    m_input = std::make_unique<PulseInput>(std::move(source));
    // Passed on from the sound server's thread as it comes, not queued behind the GUI thread.
    connect(m_input.get(), &AudioInput::captured, this, &AudioInput::captured, Qt::DirectConnection);
    connect(m_input.get(), &AudioInput::failed, this, &AudioInput::failed);
    std::optional<QString> problem = m_input->start();
    if (problem)
        m_input.reset();
    return problem;
}

void QtAudioInput::stop()
{
    if (m_input) {
        m_input->stop(); // may still hand over the last samples
        m_input.reset();
    }
}
