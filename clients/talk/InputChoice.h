#pragma once
// Which microphone records: one of the inputs Qt Multimedia offers, or one of the sound server's
// monitor sources (which Qt leaves out), kept in the app's settings; the system's default input
// when none is chosen or the chosen one is gone.

#include <QAudioDevice>
#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

namespace InputChoice {

struct Input {
    QByteArray id;
    QString description;
    bool isDefault = false; // the system's default input now
};

QList<Input> available();
// The stored choice; none means the system's default.
std::optional<QByteArray> chosen();
void choose(std::optional<QByteArray> id);
// The input to record from now; null when there is none at all.
QAudioDevice device();
// The chosen monitor source's name at the sound server, when a monitor is chosen.
std::optional<QByteArray> monitorSource();
// How a monitor source's id starts.
inline constexpr char monitorPrefix[] = "pulse-monitor:";

} // namespace InputChoice
