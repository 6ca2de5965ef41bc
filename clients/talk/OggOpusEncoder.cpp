#include "OggOpusEncoder.h"

#include <QRandomGenerator>
#include <QtEndian>
#include <ogg/ogg.h>
#include <opus/opus.h>

#include <memory>

namespace OggOpus {

namespace {

constexpr int granulePerSample = granuleRate / sampleRate; // 3

struct EncoderDeleter {
    void operator()(OpusEncoder* encoder) const { opus_encoder_destroy(encoder); }
};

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

class OggStream {
public:
    OggStream() { ogg_stream_init(&m_state, int(QRandomGenerator::global()->generate() & 0x7fffffff)); }
    ~OggStream() { ogg_stream_clear(&m_state); }

    void add(const QByteArray& bytes, qint64 granule, qint64 number, bool first, bool last)
    {
        ogg_packet packet{};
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

std::optional<QByteArray> encode(const QList<qint16>& samples, int bitrate)
{
    int error = OPUS_OK;
    std::unique_ptr<OpusEncoder, EncoderDeleter> encoder(
        opus_encoder_create(sampleRate, 1, OPUS_APPLICATION_VOIP, &error));
    if (error != OPUS_OK || !encoder)
        return std::nullopt;
    opus_encoder_ctl(encoder.get(), OPUS_SET_BITRATE(bitrate));
    opus_encoder_ctl(encoder.get(), OPUS_SET_SIGNAL(OPUS_SIGNAL_VOICE));
    opus_int32 lookahead = 0;
    opus_encoder_ctl(encoder.get(), OPUS_GET_LOOKAHEAD(&lookahead));
    const int preSkip = int(lookahead) * granulePerSample;

    OggStream stream;
    qint64 packetNumber = 0;
    stream.add(opusHead(preSkip), 0, packetNumber++, true, false);
    stream.flush();
    stream.add(opusTags(), 0, packetNumber++, false, false);
    stream.flush();

    // Enough frames to get every sample past the encoder's delay; the last granule then trims
    // the silence that pads them.
    const qint64 total = samples.size();
    const qint64 needed = total + lookahead;
    const qint64 frames = std::max<qint64>(1, (needed + frameSamples - 1) / frameSamples);
    const qint64 finalGranule = preSkip + total * granulePerSample;

    QList<qint16> frame(frameSamples);
    unsigned char packet[4000];
    for (qint64 f = 0; f < frames; ++f) {
        const qint64 offset = f * frameSamples;
        for (int i = 0; i < frameSamples; ++i)
            frame[i] = offset + i < total ? samples[offset + i] : 0;
        const opus_int32 length = opus_encode(encoder.get(), frame.constData(), frameSamples, packet, sizeof packet);
        if (length < 0)
            return std::nullopt;
        const bool last = f + 1 == frames;
        const qint64 granule = last ? finalGranule : (f + 1) * frameSamples * granulePerSample;
        stream.add(QByteArray(reinterpret_cast<const char*>(packet), length), granule, packetNumber++, false, last);
        stream.pageOut();
    }
    stream.flush();
    return stream.bytes;
}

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
        if (granule != -1)
            info.lastGranule = granule;
        info.endOfStream = (quint8(page[5]) & 0x04) != 0;
        ++info.pages;
        at = body + bodyLength;
    }
    if (!sawHead || at != file.size())
        return std::nullopt;
    return info;
}

} // namespace OggOpus
