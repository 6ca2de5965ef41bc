// Chromium records Opus only inside WebM; the server takes Ogg Opus. This moves the Opus
// packets, untouched, from WebM blocks into Ogg pages (RFC 7845), with no re-encoding.

const ID_EBML = 0x1a45dfa3;
const ID_SEGMENT = 0x18538067;
const ID_CLUSTER = 0x1f43b675;
const ID_TRACKS = 0x1654ae6b;
const ID_TRACK_ENTRY = 0xae;
const ID_AUDIO = 0xe1;
const ID_BLOCK_GROUP = 0xa0;
const ID_CODEC_ID = 0x86;
const ID_CODEC_PRIVATE = 0x63a2;
const ID_CHANNELS = 0x9f;
const ID_CODEC_DELAY = 0x56aa;
const ID_SIMPLE_BLOCK = 0xa3;
const ID_BLOCK = 0xa1;
const ENTERED = new Set([ID_SEGMENT, ID_CLUSTER, ID_TRACKS, ID_TRACK_ENTRY, ID_AUDIO, ID_BLOCK_GROUP]);

export class AudioFormatError extends Error {}

interface Vint {
  value: number;
  length: number;
  unknown: boolean;
}

function readVint(bytes: Uint8Array, at: number, keepMarker: boolean): Vint | null {
  const first = bytes[at];
  if (first === undefined || first === 0) return null;
  let length = 1;
  while (length <= 8 && !(first & (0x80 >> (length - 1)))) length++;
  if (at + length > bytes.length) return null;
  let value = keepMarker ? first : first & (0xff >> length);
  let allOnes = value === 0xff >> length;
  for (let i = 1; i < length; i++) {
    value = value * 256 + bytes[at + i]!;
    if (bytes[at + i] !== 0xff) allOnes = false;
  }
  return { value, length, unknown: !keepMarker && allOnes };
}

export interface OpusTrack {
  head: Uint8Array | null;
  channels: number;
  // The encoder's delay in nanoseconds, where WebM states it apart from the head.
  codecDelayNs: number;
  packets: Uint8Array[];
}

// Walks the elements flat: the containers we need are entered (their size may be unknown in a
// live recording), everything else is skipped by its size.
export function readWebmOpus(bytes: Uint8Array): OpusTrack {
  const track: OpusTrack = { head: null, channels: 1, codecDelayNs: 0, packets: [] };
  let codec = '';
  let at = 0;
  while (at < bytes.length) {
    const id = readVint(bytes, at, true);
    if (id === null) break;
    const size = readVint(bytes, at + id.length, false);
    if (size === null) break;
    const start = at + id.length + size.length;
    if (ENTERED.has(id.value)) {
      at = start;
      continue;
    }
    if (size.unknown) break;
    const end = Math.min(start + size.value, bytes.length);
    const data = bytes.subarray(start, end);
    switch (id.value) {
      case ID_CODEC_ID:
        codec = new TextDecoder().decode(data).replace(/\0+$/, '');
        break;
      case ID_CODEC_PRIVATE:
        track.head = data.slice();
        break;
      case ID_CODEC_DELAY:
        track.codecDelayNs = data.reduce((v, b) => v * 256 + b, 0);
        break;
      case ID_CHANNELS:
        track.channels = data.reduce((v, b) => v * 256 + b, 0) || 1;
        break;
      case ID_SIMPLE_BLOCK:
      case ID_BLOCK: {
        const number = readVint(data, 0, false);
        // Track number, a 16-bit time and the flags; Chromium puts one packet per block.
        const offset = number === null ? data.length : number.length + 3;
        if (offset < data.length && (data[number!.length + 2]! & 0x06) === 0) track.packets.push(data.slice(offset));
        break;
      }
      case ID_EBML:
      default:
        break;
    }
    at = end;
  }
  if (codec !== '' && codec !== 'A_OPUS') throw new AudioFormatError(`codec ${codec}`);
  if (track.packets.length === 0) throw new AudioFormatError('aucun paquet Opus');
  return track;
}

// Samples at 48 kHz in one Opus packet, from its TOC byte (RFC 6716, 3.1).
export function opusPacketSamples(packet: Uint8Array): number {
  const toc = packet[0];
  if (toc === undefined) return 0;
  const config = toc >> 3;
  let frame: number;
  if (config < 12) frame = [480, 960, 1920, 2880][config & 3]!;
  else if (config < 16) frame = config & 1 ? 960 : 480;
  else frame = [120, 240, 480, 960][config & 3]!;
  const code = toc & 3;
  const frames = code === 0 ? 1 : code < 3 ? 2 : (packet[1] ?? 0) & 0x3f;
  return frame * frames;
}

const CRC_TABLE = (() => {
  const table = new Uint32Array(256);
  for (let i = 0; i < 256; i++) {
    let r = i << 24;
    for (let j = 0; j < 8; j++) r = r & 0x80000000 ? (r << 1) ^ 0x04c11db7 : r << 1;
    table[i] = r >>> 0;
  }
  return table;
})();

function oggCrc(bytes: Uint8Array): number {
  let crc = 0;
  for (const b of bytes) crc = ((crc << 8) ^ CRC_TABLE[((crc >>> 24) ^ b) & 0xff]!) >>> 0;
  return crc;
}

function page(packets: Uint8Array[], granule: number, serial: number, sequence: number, flags: number): Uint8Array {
  const lacing: number[] = [];
  for (const p of packets) {
    for (let n = p.length; ; n -= 255) {
      lacing.push(Math.min(n, 255));
      if (n < 255) break;
    }
  }
  const bodyLength = packets.reduce((n, p) => n + p.length, 0);
  const out = new Uint8Array(27 + lacing.length + bodyLength);
  const view = new DataView(out.buffer);
  out.set([0x4f, 0x67, 0x67, 0x53, 0, flags]);
  view.setUint32(6, granule % 0x100000000, true);
  view.setUint32(10, Math.floor(granule / 0x100000000), true);
  view.setUint32(14, serial, true);
  view.setUint32(18, sequence, true);
  out[26] = lacing.length;
  out.set(lacing, 27);
  let at = 27 + lacing.length;
  for (const p of packets) {
    out.set(p, at);
    at += p.length;
  }
  view.setUint32(22, oggCrc(out), true);
  return out;
}

function opusHead(channels: number, preSkip: number): Uint8Array {
  const head = new Uint8Array(19);
  const view = new DataView(head.buffer);
  head.set(new TextEncoder().encode('OpusHead'));
  head[8] = 1;
  head[9] = channels;
  view.setUint16(10, preSkip, true);
  view.setUint32(12, 48000, true);
  return head;
}

function opusTags(): Uint8Array {
  const vendor = new TextEncoder().encode('ParvoxLead web');
  const tags = new Uint8Array(8 + 4 + vendor.length + 4);
  const view = new DataView(tags.buffer);
  tags.set(new TextEncoder().encode('OpusTags'));
  view.setUint32(8, vendor.length, true);
  tags.set(vendor, 12);
  return tags;
}

// libopus's look-ahead at 48 kHz: what a head of pre-skip 0 (Chromium writes one) leaves out.
const OPUS_LOOKAHEAD = 312;
// About a second of audio a page, and never more than a page's 255 lacing values allow.
const PAGE_SAMPLES = 48000;
const PACKETS_PER_PAGE = 50;

export function oggOpus(track: OpusTrack, serial = 0x50617276): Uint8Array {
  const validHead = track.head !== null && track.head.length >= 19 && new TextDecoder().decode(track.head.subarray(0, 8)) === 'OpusHead';
  const head = validHead ? track.head!.slice() : opusHead(track.channels, 0);
  const view = new DataView(head.buffer, head.byteOffset, head.byteLength);
  if (view.getUint16(10, true) === 0) {
    const delay = Math.round((track.codecDelayNs * 48000) / 1e9);
    view.setUint16(10, delay > 0 ? Math.min(delay, 0xffff) : OPUS_LOOKAHEAD, true);
  }
  const pages = [page([head], 0, serial, 0, 0x02), page([opusTags()], 0, serial, 1, 0)];
  let granule = 0;
  let sequence = 2;
  let group: Uint8Array[] = [];
  let groupSamples = 0;
  track.packets.forEach((p, i) => {
    const samples = opusPacketSamples(p);
    group.push(p);
    groupSamples += samples;
    granule += samples;
    const last = i === track.packets.length - 1;
    if (last || groupSamples >= PAGE_SAMPLES || group.length >= PACKETS_PER_PAGE) {
      pages.push(page(group, granule, serial, sequence++, last ? 0x04 : 0));
      group = [];
      groupSamples = 0;
    }
  });
  const out = new Uint8Array(pages.reduce((n, p) => n + p.length, 0));
  let at = 0;
  for (const p of pages) {
    out.set(p, at);
    at += p.length;
  }
  return out;
}

// Length in seconds of an Ogg Opus stream: the last page's granule less the pre-skip.
export function oggOpusSeconds(bytes: Uint8Array): number {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  let at = 0;
  let granule = 0;
  let preSkip = 0;
  while (at + 27 <= bytes.length && view.getUint32(at, false) === 0x4f676753) {
    const segments = bytes[at + 26]!;
    let body = 0;
    for (let i = 0; i < segments; i++) body += bytes[at + 27 + i]!;
    const dataStart = at + 27 + segments;
    if (view.getUint32(at + 18, true) === 0) preSkip = view.getUint16(dataStart + 10, true);
    granule = view.getUint32(at + 6, true) + view.getUint32(at + 10, true) * 0x100000000;
    at = dataStart + body;
  }
  return Math.max(0, granule - preSkip) / 48000;
}
