#pragma once
// Turns 16 kHz mono 16-bit PCM into an Ogg Opus file: OpusHead and OpusTags pages, 20 ms voice
// packets, granule positions at 48 kHz with the encoder's delay as pre-skip, and a last
// granule that trims the padding of the final frame. All at once, or as the samples come.

#include <QByteArray>
#include <QList>
#include <QString>
#include <memory>
#include <optional>

namespace OggOpus {

inline constexpr int sampleRate = 16000;
inline constexpr int frameSamples = 320; // 20 ms at 16 kHz
inline constexpr int granuleRate = 48000;

// Encodes as the samples come: each 20 ms frame as soon as it is whole, the padding and the
// last page at finish, so that finishing costs about one frame whatever the length. Used from
// one thread at a time.
class Encoder {
public:
    explicit Encoder(int bitrate = 24000);
    ~Encoder();
    Encoder(const Encoder&) = delete;
    Encoder& operator=(const Encoder&) = delete;

    void append(const qint16* samples, qsizetype count);
    qint64 sampleCount() const;
    // The whole file; none when the encoder could not be set up or failed on a frame. Once.
    std::optional<QByteArray> finish();

private:
    struct State;
    std::unique_ptr<State> d;
};

// The whole file for these samples at once; none when the encoder cannot be set up.
std::optional<QByteArray> encode(const QList<qint16>& samples, int bitrate = 24000);

// What a reader needs to check a file: the OpusHead fields and the last granule.
struct Info {
    int channels = 0;
    int preSkip = 0;
    quint32 inputRate = 0;
    qint64 lastGranule = -1;
    int pages = 0;
    bool endOfStream = false;

    // Playable length in seconds: (last granule − pre-skip) / 48 kHz.
    double seconds() const { return lastGranule < 0 ? 0 : double(lastGranule - preSkip) / granuleRate; }
};
// Reads the page structure back (capture pattern, OpusHead first); none when it is not Ogg Opus.
std::optional<Info> inspect(const QByteArray& file);

} // namespace OggOpus
