// The Ogg Opus files the recorder hands to the server.

#include "OggOpusEncoder.h"

#include <QtEndian>
#include <cmath>
#include <gtest/gtest.h>
#include <ogg/ogg.h>
#include <opus/opus.h>

namespace {

QList<qint16> tone(double seconds)
{
    QList<qint16> samples(qsizetype(std::lround(seconds * 16000)));
    for (qsizetype i = 0; i < samples.size(); ++i)
        samples[i] = qint16(12000 * std::sin(2 * M_PI * 300 * i / 16000.0));
    return samples;
}

// Every packet of the file (OpusHead and OpusTags included) with its granule position.
QList<std::pair<QByteArray, qint64>> packetsOf(const QByteArray& file)
{
    QList<std::pair<QByteArray, qint64>> packets;
    ogg_sync_state sync;
    ogg_sync_init(&sync);
    char* buffer = ogg_sync_buffer(&sync, long(file.size()));
    memcpy(buffer, file.constData(), file.size());
    ogg_sync_wrote(&sync, long(file.size()));
    ogg_stream_state stream;
    bool started = false;
    ogg_page page;
    while (ogg_sync_pageout(&sync, &page) == 1) {
        if (!started) {
            ogg_stream_init(&stream, ogg_page_serialno(&page));
            started = true;
        }
        ogg_stream_pagein(&stream, &page);
        ogg_packet packet;
        while (ogg_stream_packetout(&stream, &packet) == 1)
            packets.append({QByteArray(reinterpret_cast<const char*>(packet.packet), packet.bytes), packet.granulepos});
    }
    if (started)
        ogg_stream_clear(&stream);
    ogg_sync_clear(&sync);
    return packets;
}

// Every audio packet of the file through libopus: how many 48 kHz samples it decodes to.
qint64 decodedSamples(const QByteArray& file)
{
    int error = 0;
    OpusDecoder* decoder = opus_decoder_create(48000, 1, &error);
    qint64 total = 0;
    const auto packets = packetsOf(file);
    for (qsizetype i = 2; i < packets.size(); ++i) { // after OpusHead and OpusTags
        const QByteArray& packet = packets[i].first;
        opus_int16 pcm[5760];
        const int n = opus_decode(decoder, reinterpret_cast<const unsigned char*>(packet.constData()),
                                  opus_int32(packet.size()), pcm, 5760, 0);
        if (n < 0) {
            total = -1;
            break;
        }
        total += n;
    }
    opus_decoder_destroy(decoder);
    return total;
}

} // namespace

TEST(OggOpus, FilesHaveTheHeadersAndLengthsAReaderExpects)
{
    int error = 0;
    OpusEncoder* probe = opus_encoder_create(16000, 1, OPUS_APPLICATION_VOIP, &error);
    opus_int32 lookahead = 0;
    opus_encoder_ctl(probe, OPUS_GET_LOOKAHEAD(&lookahead));
    opus_encoder_destroy(probe);

    for (double seconds : {0.3, 1.0, 2.345, 120.0}) {
        SCOPED_TRACE(seconds);
        const std::optional<QByteArray> file = OggOpus::encode(tone(seconds));
        ASSERT_TRUE(file);
        // What the server sniffs: the first page and the OpusHead magic in it.
        EXPECT_TRUE(file->startsWith("OggS"));
        EXPECT_EQ(file->mid(28, 8), "OpusHead");
        EXPECT_EQ(quint8(file->at(5)) & 0x02, 0x02); // beginning of stream

        const std::optional<OggOpus::Info> info = OggOpus::inspect(*file);
        ASSERT_TRUE(info);
        EXPECT_EQ(info->channels, 1);
        EXPECT_EQ(info->inputRate, 16000u);
        EXPECT_EQ(info->preSkip, lookahead * 3);
        EXPECT_TRUE(info->endOfStream);
        EXPECT_NEAR(info->seconds(), seconds, 1.0 / 48000);
        // The packets hold at least every sample the last granule names, and at most one frame more.
        const qint64 decoded = decodedSamples(*file);
        EXPECT_GE(decoded, info->lastGranule);
        EXPECT_LT(decoded, info->lastGranule + 960);
        if (seconds == 120.0)
            EXPECT_LT(file->size(), 3'000'000 * 3 / 4); // under the server's limit once in base64
    }
}


// The recorder feeds the encoder the microphone's chunks as they come: however the samples are
// cut, the file holds the packets and granules of the same samples encoded at once.
TEST(OggOpus, FedInChunksTheFileIsTheSameAsAllAtOnce)
{
    for (double seconds : {0.0, 0.02, 0.3, 1.0, 2.345}) {
        const QList<qint16> samples = tone(seconds);
        const auto whole = packetsOf(*OggOpus::encode(samples));
        for (qsizetype chunk : {1, 319, 320, 321, 1600}) {
            SCOPED_TRACE(std::to_string(seconds) + " s in chunks of " + std::to_string(chunk));
            OggOpus::Encoder encoder;
            for (qsizetype at = 0; at < samples.size(); at += chunk)
                encoder.append(samples.constData() + at, std::min(chunk, samples.size() - at));
            EXPECT_EQ(encoder.sampleCount(), samples.size());
            const std::optional<QByteArray> file = encoder.finish();
            ASSERT_TRUE(file);
            EXPECT_EQ(packetsOf(*file), whole);
            const auto info = OggOpus::inspect(*file);
            ASSERT_TRUE(info);
            EXPECT_TRUE(info->endOfStream);
            EXPECT_NEAR(info->seconds(), seconds, 1.0 / 48000);
            EXPECT_FALSE(encoder.finish()) << "a file is finished once";
        }
    }
}

TEST(OggOpus, InspectRefusesWhatIsNotOggOpus)
{
    const QByteArray good = *OggOpus::encode(tone(0.5));
    QByteArray notOpus = good;
    notOpus.replace(28, 8, "OpusHeaX");
    for (const QByteArray& bad : {QByteArray(), QByteArray("RIFF....WAVE"), good.left(good.size() - 3), notOpus}) {
        EXPECT_FALSE(OggOpus::inspect(bad));
    }
}
