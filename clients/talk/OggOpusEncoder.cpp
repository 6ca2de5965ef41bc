/*
 * Encodes mono 16-bit samples to Opus and packs the packets into an Ogg file held in memory. The
 * constructor writes the two header pages, append() gathers samples into fixed frames and encodes
 * each full one, and finish() pads, writes the last packet and hands over the bytes. An encoder
 * makes one file: after finish() or a failure, append() does nothing and finish() returns nothing.
 * inspect() reads such a file's pages back without decoding the audio.
 */
#include "OggOpusEncoder.h"

#include <QRandomGenerator>
#include <QtEndian>
#include <ogg/ogg.h>
#include <opus/opus.h>

#include <algorithm>
#include <array>
#include <memory>

namespace OggOpus {

namespace {

constexpr int granulePerSample = granuleRate / sampleRate; // 3
constexpr int complexity = 5;

struct EncoderDeleter {
    void operator()(OpusEncoder* encoder) const { opus_encoder_destroy(encoder); }
};

// The fields add up to 8 + 1 + 1 + 2 + 4 + 2 + 1 = 19 bytes, numbers in little-endian order.
// inspect() reads them at the same offsets, so both must change together.
QByteArray opusHead(int preSkip)
{
    QByteArray head("OpusHead");
    head += char(1); // version
    head += char(1); // mono
    char le[4];
    qToLittleEndian<quint16>(quint16(preSkip), le);
    head.append(le, 2);
    qToLittleEndian<quint32>(quint32(sampleRate), le);
    head.append(le, 4);
    qToLittleEndian<qint16>(0, le); // output gain
    head.append(le, 2);
    head += char(0); // mapping family 0: mono or stereo, no table
    return head;
}

QByteArray opusTags()
{
    const QByteArray vendor = opus_get_version_string();
    QByteArray tags("OpusTags");
    char le[4];
    qToLittleEndian<quint32>(quint32(vendor.size()), le);
    tags.append(le, 4);
    tags += vendor;
    qToLittleEndian<quint32>(0, le); // no user comments
    tags.append(le, 4);
    return tags;
}

// Wraps libogg's stream and gathers finished pages in bytes. The serial number is random, masked
// to 31 bits so that it stays positive or zero as an int.
class OggStream {
public:
    OggStream() { ogg_stream_init(&m_state, int(QRandomGenerator::global()->generate() & 0x7fffffff)); }
    ~OggStream() { ogg_stream_clear(&m_state); }

    void add(const QByteArray& bytes, qint64 granule, qint64 number, bool first, bool last)
    {
        ogg_packet packet{};
        // libogg's field is not const, but ogg_stream_packetin() copies the data, so the bytes are
        // neither changed nor needed afterwards.
        packet.packet = reinterpret_cast<unsigned char*>(const_cast<char*>(bytes.constData()));
        packet.bytes = long(bytes.size());
        packet.b_o_s = first ? 1 : 0;
        packet.e_o_s = last ? 1 : 0;
        packet.granulepos = granule;
        packet.packetno = number;
        ogg_stream_packetin(&m_state, &packet);
    }
    // Headers must each end their page; audio pages fill up by themselves.
    void flush() { while (ogg_stream_flush(&m_state, &m_page)) takePage(); }
    // Unlike flush(), this yields a page only once enough data has gathered, which keeps the page
    // overhead low.
    void pageOut() { while (ogg_stream_pageout(&m_state, &m_page)) takePage(); }
    QByteArray bytes;

private:
    void takePage()
    {
        bytes.append(reinterpret_cast<const char*>(m_page.header), m_page.header_len);
        bytes.append(reinterpret_cast<const char*>(m_page.body), m_page.body_len);
    }
    ogg_stream_state m_state;
    ogg_page m_page;
};

} // namespace

struct Encoder::State {
    std::unique_ptr<OpusEncoder, EncoderDeleter> opus;
    opus_int32 lookahead = 0;
    OggStream stream;
    qint64 packetNumber = 0;
    std::array<qint16, frameSamples> frame{};
    int filled = 0;          // samples waiting in frame
    qint64 total = 0;        // samples appended
    qint64 encodedFrames = 0;
    // The newest packet waits for the next one: only finish knows which packet is the last,
    // and the last carries the end of stream and the granule that trims the padding.
    QByteArray held;
    bool holding = false;
    bool failed = false;
    bool finished = false;

    void encodeFrame()
    {
        unsigned char packet[4000];
        const opus_int32 length = opus_encode(opus.get(), frame.data(), frameSamples, packet, sizeof packet);
        if (length < 0) {
            failed = true;
            return;
        }
        if (holding) {
            // encodedFrames does not yet count the frame just encoded, so it gives the end of the
            // held one: while the second frame is encoded it is 1, and the first packet's granule
            // is 1 * frameSamples * 3.
            stream.add(held, encodedFrames * frameSamples * granulePerSample, packetNumber++, false, false);
            stream.pageOut();
        }
        held = QByteArray(reinterpret_cast<const char*>(packet), length);
        holding = true;
        ++encodedFrames;
    }
};

Encoder::Encoder(int bitrate) : d(std::make_unique<State>())
{
    int error = OPUS_OK;
    d->opus.reset(opus_encoder_create(sampleRate, 1, OPUS_APPLICATION_VOIP, &error));
    if (error != OPUS_OK || !d->opus) {
        d->failed = true;
        return;
    }
    opus_encoder_ctl(d->opus.get(), OPUS_SET_BITRATE(bitrate));
    opus_encoder_ctl(d->opus.get(), OPUS_SET_SIGNAL(OPUS_SIGNAL_VOICE));
    // Half the CPU of the default (10) for speech at this rate, as voice calls on phones use.
    opus_encoder_ctl(d->opus.get(), OPUS_SET_COMPLEXITY(complexity));
    opus_encoder_ctl(d->opus.get(), OPUS_GET_LOOKAHEAD(&d->lookahead));
    const int preSkip = int(d->lookahead) * granulePerSample;
    // The headers take packet numbers 0 and 1, both with granule 0, so audio starts at number 2.
    d->stream.add(opusHead(preSkip), 0, d->packetNumber++, true, false);
    d->stream.flush();
    d->stream.add(opusTags(), 0, d->packetNumber++, false, false);
    d->stream.flush();
}

Encoder::~Encoder() = default;

qint64 Encoder::sampleCount() const
{
    return d->total;
}

void Encoder::append(const qint16* samples, qsizetype count)
{
    if (d->failed || d->finished)
        return;
    d->total += count;
    while (count > 0 && !d->failed) {
        // A frame fills across calls: with 10 places left and 30 samples arriving, 10 complete the
        // frame, it is encoded, and the other 20 wait in the next one.
        const int taken = int(std::min<qsizetype>(count, frameSamples - d->filled));
        std::copy_n(samples, taken, d->frame.begin() + d->filled);
        d->filled += taken;
        samples += taken;
        count -= taken;
        if (d->filled == frameSamples) {
            d->encodeFrame();
            d->filled = 0;
        }
    }
}

std::optional<QByteArray> Encoder::finish()
{
    if (d->failed || d->finished)
        return std::nullopt;
    d->finished = true;
    // Enough frames to get every sample past the encoder's delay; the last granule then trims
    // the silence that pads them.
    const qint64 needed = std::max<qint64>(1, (d->total + d->lookahead + frameSamples - 1) / frameSamples);
    while (d->encodedFrames < needed && !d->failed) {
        // The first pass pads the samples still waiting; with filled back at 0, later passes
        // encode pure silence.
        std::fill(d->frame.begin() + d->filled, d->frame.end(), qint16(0));
        d->filled = 0;
        d->encodeFrame();
    }
    if (d->failed)
        return std::nullopt;
    // The decoder drops the pre-skip, so what remains is the real length: 1000 samples end 3000
    // granules after the pre-skip, whatever the padding.
    const qint64 finalGranule = d->lookahead * granulePerSample + d->total * granulePerSample;
    d->stream.add(d->held, finalGranule, d->packetNumber++, false, true);
    d->stream.flush();
    return std::move(d->stream.bytes);
}

std::optional<QByteArray> encode(const QList<qint16>& samples, int bitrate)
{
    Encoder encoder(bitrate);
    encoder.append(samples.constData(), samples.size());
    return encoder.finish();
}

// Walks from page to page by their stated lengths. A wrong marker, a page cut short, a missing
// OpusHead or bytes left over at the end give nothing, as does an empty file.
std::optional<Info> inspect(const QByteArray& file)
{
    Info info;
    qsizetype at = 0;
    bool sawHead = false;
    while (at + 27 <= file.size()) {
        const char* page = file.constData() + at;
        if (QByteArray::fromRawData(page, 4) != "OggS")
            return std::nullopt;
        const int segments = quint8(page[26]);
        if (at + 27 + segments > file.size())
            return std::nullopt;
        qsizetype bodyLength = 0;
        // The body's length is the sum of the segment table: two entries of 255 and 45 mean 300
        // bytes, and a page of 27 + 2 + 300 = 329.
        for (int i = 0; i < segments; ++i)
            bodyLength += quint8(page[27 + i]);
        const qsizetype body = at + 27 + segments;
        if (body + bodyLength > file.size())
            return std::nullopt;
        if (!sawHead) {
            if (bodyLength < 19 || QByteArray::fromRawData(file.constData() + body, 8) != "OpusHead")
                return std::nullopt;
            info.channels = quint8(file[body + 9]);
            info.preSkip = qFromLittleEndian<quint16>(file.constData() + body + 10);
            info.inputRate = qFromLittleEndian<quint32>(file.constData() + body + 12);
            sawHead = true;
        }
        const qint64 granule = qFromLittleEndian<qint64>(page + 6);
        // A granule of -1 marks a page on which no packet ends, so the last known position stands.
        if (granule != -1)
            info.lastGranule = granule;
        // Overwritten at each page, so the result tells whether the file's last page carries the
        // end-of-stream flag.
        info.endOfStream = (quint8(page[5]) & 0x04) != 0;
        ++info.pages;
        at = body + bodyLength;
    }
    if (!sawHead || at != file.size())
        return std::nullopt;
    return info;
}

} // namespace OggOpus
