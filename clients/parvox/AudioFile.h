#pragma once
// The recording `send --audio` names, read only when the server could take it.

#include <QByteArray>
#include <QString>

namespace ParvoxCli {

// What the server accepts in one message, decoded.
inline constexpr qint64 maxAudioBytes = 3'000'000;

// The whole file; throws the French reason for anything but a regular file within the limit.
QByteArray readAudioFile(const QString& path);

} // namespace ParvoxCli
