#pragma once
// The sound server's monitor sources (what an output plays), which Qt Multimedia leaves out of
// its inputs: listed and recorded through libpulse, 16 kHz mono 16-bit like the microphone.

#include "AudioInput.h"

#include <QList>
#include <atomic>
#include <memory>
#include <thread>

namespace PulseMonitors {

struct Source {
    QByteArray name; // the sound server's name, e.g. "alsa_output….monitor"
    QString description;
};

// Empty without a sound server that speaks the PulseAudio protocol (PipeWire's does).
QList<Source> list();

} // namespace PulseMonitors

// Records one monitor source on a thread of its own; captured chunks reach the GUI thread.
class PulseMonitorInput final : public AudioInput {
    Q_OBJECT
public:
    explicit PulseMonitorInput(QByteArray source, QObject* parent = nullptr);
    ~PulseMonitorInput() override;

    std::optional<QString> start() override;
    void stop() override;

private:
    QByteArray m_source;
    std::shared_ptr<std::atomic<bool>> m_running;
    std::thread m_thread;
};
