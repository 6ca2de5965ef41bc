import assert from 'node:assert/strict';
import test from 'node:test';
import { sniffAudio } from '../../../server/src/audio.ts';
import { AudioFormatError, oggOpus, oggOpusSeconds, opusPacketSamples, readWebmOpus } from '../src/ogg.ts';
import { downsample, encodeWav, wavSeconds } from '../src/wav.ts';

// EBML element: id bytes, a size (8-byte form, or unknown), the payload.
function el(id: number[], payload: Uint8Array | number[], unknownSize = false): Uint8Array {
  const body = payload instanceof Uint8Array ? payload : Uint8Array.from(payload);
  const size = unknownSize ? [0x01, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff] : [0x01, 0, 0, 0, 0, 0, 0, body.length];
  return Uint8Array.from([...id, ...size, ...body]);
}
const cat = (...parts: Uint8Array[]) => Uint8Array.from(parts.flatMap((p) => [...p]));
const ascii = (s: string) => [...Buffer.from(s, 'latin1')];

const OPUS_HEAD = Uint8Array.from([...ascii('OpusHead'), 1, 1, 0x38, 0x01, 0x80, 0xbb, 0, 0, 0, 0, 0]);
// A 20 ms CELT packet (config 31, code 0) carrying its index so order can be checked.
const packet = (i: number) => Uint8Array.from([0xf8, i, 0xaa, 0xbb]);

// As Chromium's recorder writes it: segment and clusters of unknown size, one packet a block.
function chromiumLikeWebm(packets: number): Uint8Array {
  const header = el([0x1a, 0x45, 0xdf, 0xa3], el([0x42, 0x82], ascii('webm')));
  const track = el([0x16, 0x54, 0xae, 0x6b], el([0xae], cat(el([0xd7], [1]), el([0x86], ascii('A_OPUS')), el([0x63, 0xa2], OPUS_HEAD), el([0xe1], el([0x9f], [1])))));
  const clusters: Uint8Array[] = [];
  for (let c = 0; c < packets; c += 25) {
    const blocks = [];
    for (let i = c; i < Math.min(packets, c + 25); i++) blocks.push(el([0xa3], [0x81, 0, (i - c) * 20, 0x80, ...packet(i)]));
    clusters.push(el([0x1f, 0x43, 0xb6, 0x75], cat(el([0xe7], [c]), ...blocks), true));
  }
  return cat(header, el([0x18, 0x53, 0x80, 0x67], cat(track, ...clusters), true));
}

interface Page {
  flags: number;
  granule: number;
  sequence: number;
  packets: Uint8Array[];
  crcOk: boolean;
}

// An independent reading of the Ogg framing, its CRC checked the slow way.
function readPages(bytes: Uint8Array): Page[] {
  const crc = (data: Uint8Array) => {
    let r = 0;
    for (const b of data) {
      r ^= b << 24;
      for (let k = 0; k < 8; k++) r = r & 0x80000000 ? (r << 1) ^ 0x04c11db7 : r << 1;
    }
    return r >>> 0;
  };
  const view = Buffer.from(bytes);
  const pages: Page[] = [];
  let at = 0;
  while (at < bytes.length) {
    assert.equal(view.toString('latin1', at, at + 4), 'OggS');
    const count = bytes[at + 26]!;
    const lacing = [...bytes.subarray(at + 27, at + 27 + count)];
    const length = 27 + count + lacing.reduce((a, b) => a + b, 0);
    const raw = Uint8Array.from(bytes.subarray(at, at + length));
    const stored = view.readUInt32LE(at + 22);
    raw.fill(0, 22, 26);
    const packets: Uint8Array[] = [];
    let start = at + 27 + count;
    let size = 0;
    for (const l of lacing) {
      size += l;
      if (l < 255) {
        packets.push(bytes.subarray(start, start + size));
        start += size;
        size = 0;
      }
    }
    pages.push({ flags: bytes[at + 5]!, granule: Number(view.readBigUInt64LE(at + 6)), sequence: view.readUInt32LE(at + 18), packets, crcOk: crc(raw) === stored });
    at += length;
  }
  return pages;
}

test('a WebM Opus recording becomes an Ogg Opus stream the server accepts, packets and timing kept', () => {
  const ogg = oggOpus(readWebmOpus(chromiumLikeWebm(120)));
  assert.equal(sniffAudio(ogg.subarray(0, 300)), 'ogg-opus');
  const pages = readPages(ogg);
  assert.ok(pages.every((p) => p.crcOk), 'every page has a valid CRC');
  assert.deepEqual(pages.map((p) => p.sequence), pages.map((_, i) => i));
  assert.equal(pages[0]!.flags, 0x02, 'the head opens the stream');
  assert.deepEqual([...pages[0]!.packets[0]!], [...OPUS_HEAD], 'the recorder’s own head is kept');
  assert.equal(Buffer.from(pages[1]!.packets[0]!.subarray(0, 8)).toString(), 'OpusTags');
  assert.equal(pages.at(-1)!.flags, 0x04, 'the last page ends the stream');
  const audio = pages.slice(2).flatMap((p) => p.packets);
  assert.deepEqual(audio.map((p) => p[1]), [...Array(120).keys()], 'every packet, in order');
  assert.equal(pages.at(-1)!.granule, 120 * 960);
  assert.ok(pages.slice(2).every((p, i, all) => i === 0 || p.granule > all[i - 1]!.granule));
  // 2.4 s of packets less the 312-sample pre-skip of the head.
  assert.equal(oggOpusSeconds(ogg), (120 * 960 - 312) / 48000);
});

test('a head without pre-skip gets the codec delay, or the encoder’s usual look-ahead', () => {
  const zeroSkip = Uint8Array.from(OPUS_HEAD);
  zeroSkip[10] = 0;
  zeroSkip[11] = 0;
  const preSkip = (delayNs: number) => {
    const ogg = oggOpus({ head: zeroSkip, channels: 1, codecDelayNs: delayNs, packets: [packet(0)] });
    return Buffer.from(readPages(ogg)[0]!.packets[0]!).readUInt16LE(10);
  };
  assert.equal(preSkip(6_500_000), 312);
  assert.equal(preSkip(0), 312);
  assert.equal(preSkip(80_000_000), 3840);
  const built = oggOpus({ head: null, channels: 2, codecDelayNs: 0, packets: [packet(0)] });
  const head = Buffer.from(readPages(built)[0]!.packets[0]!);
  assert.equal(head.toString('latin1', 0, 8), 'OpusHead');
  assert.equal(head[9], 2);
  assert.equal(head.readUInt32LE(12), 48000);
});

test('a recording with another codec, or with no audio, is refused', () => {
  const vorbis = el([0x18, 0x53, 0x80, 0x67], el([0x16, 0x54, 0xae, 0x6b], el([0xae], el([0x86], ascii('A_VORBIS')))), true);
  assert.throws(() => readWebmOpus(vorbis), AudioFormatError);
  assert.throws(() => readWebmOpus(new Uint8Array(10)), AudioFormatError);
});

test('an Opus packet’s length follows its TOC byte', () => {
  const cases: [number[], number][] = [
    [[0x00], 480], // SILK 10 ms
    [[0x18], 2880], // SILK 60 ms
    [[0x60], 480], // hybrid 10 ms
    [[0x68], 960], // hybrid 20 ms
    [[0x80], 120], // CELT 2.5 ms
    [[0xf8], 960], // CELT 20 ms
    [[0xf9], 1920], // two frames
    [[0xfb, 0x03], 2880], // code 3, three frames
    [[], 0],
  ];
  for (const [bytes, samples] of cases) assert.equal(opusPacketSamples(Uint8Array.from(bytes)), samples, `TOC ${bytes}`);
});

test('the WAV fallback is 16 kHz 16-bit mono, clipped, and its length reads back', () => {
  const second = new Float32Array(48000).map((_, i) => Math.sin(i / 10) * 2);
  const down = downsample(second, 48000);
  assert.equal(down.length, 16000);
  const wav = encodeWav(down);
  assert.equal(sniffAudio(wav), 'wav');
  assert.equal(wav.length, 44 + 32000);
  assert.equal(wavSeconds(wav), 1);
  const view = Buffer.from(wav);
  assert.equal(view.readUInt32LE(24), 16000);
  assert.equal(view.readUInt16LE(34), 16);
  const samples = Array.from({ length: 16000 }, (_, i) => view.readInt16LE(44 + i * 2));
  assert.ok(Math.max(...samples) <= 32767 && Math.min(...samples) >= -32768);
  assert.deepEqual(downsample(Float32Array.of(1, 2, 3), 16000), Float32Array.of(1, 2, 3));
});
