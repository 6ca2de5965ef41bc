#pragma once
// The microphone seam: captures 16 kHz mono 16-bit PCM from the default input. The sound
// server in the app (QtAudioInput), a scripted source in tests.

#include <QByteArray>
#include <QObject>
#include <QString>
#include <optional>

class AudioInput : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Starts capturing; the French reason when there is no microphone or it cannot be opened.
    virtual std::optional<QString> start() = 0;
    virtual void stop() = 0;

signals:
    // Little-endian int16 samples, in the order captured. An input may emit it on a thread of
    // its own, one piece at a time, between start() and the return of stop(): a receiver that
    // must not wait for the GUI thread connects directly.
    void captured(const QByteArray& pcm);
    // The device failed or went away while capturing.
    void failed(const QString& reason);
};
