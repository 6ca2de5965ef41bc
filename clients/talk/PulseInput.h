#pragma once
// Records one source of the sound server (its default input when none is named), 16 kHz mono
// 16-bit, through libpulse on a thread of its own. The server sends 60 ms at a time, as
// `parecord --latency-msec=60` asks (its thread wakes 17 times a second, not 50; the release
// loses at most what the server has not sent yet, under 60 ms, well inside the pause before a
// user lets go), and each piece is emitted on that thread as it comes, so a direct receiver
// takes it without waking the GUI thread. stop() hands over at once what the server has sent,
// on the caller's thread, so a note ends where the user let go.

#include "AudioInput.h"

#include <QByteArray>
#include <memory>
#include <optional>

class PulseInput final : public AudioInput {
    Q_OBJECT
public:
    static constexpr int fragmentBytes = 16000 * 2 * 6 / 100; // 60 ms

    explicit PulseInput(std::optional<QByteArray> source, QObject* parent = nullptr);
    ~PulseInput() override;

    std::optional<QString> start() override;
    void stop() override;

private:
    struct Stream;

    std::optional<QByteArray> m_source;
    std::unique_ptr<Stream> m_stream;
    quint64 m_generation = 0;
};
