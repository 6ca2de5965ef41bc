#pragma once
// The sound server's monitor sources (what an output plays), which Qt Multimedia leaves out of
// its inputs: listed through libpulse (PulseInput records them like the microphone).

#include <QByteArray>
#include <QList>
#include <QString>

namespace PulseMonitors {

struct Source {
    QByteArray name; // the sound server's name, e.g. "alsa_output….monitor"
    QString description;
};

// Empty without a sound server that speaks the PulseAudio protocol (PipeWire's does).
QList<Source> list();

} // namespace PulseMonitors
