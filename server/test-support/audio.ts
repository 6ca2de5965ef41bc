// Voice notes for the tests: tones written as WAV, and Ogg Opus made of them with opusenc.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

export function onPath(program: string): boolean {
  return (process.env.PATH ?? '').split(':').some((dir) => dir !== '' && fs.existsSync(path.join(dir, program)));
}

// A sine tone as 16-bit PCM WAV, the same in every channel.
export function toneWav({ hz = 440, seconds = 1, rate = 22_050, channels = 2 } = {}): Buffer {
  const frames = Math.round(seconds * rate);
  const data = Buffer.alloc(frames * channels * 2);
  for (let i = 0; i < frames; i++) {
    const v = Math.round(Math.sin((2 * Math.PI * hz * i) / rate) * 12_000);
    for (let c = 0; c < channels; c++) data.writeInt16LE(v, (i * channels + c) * 2);
  }
  const head = Buffer.alloc(44);
  head.write('RIFF', 0, 'latin1');
  head.writeUInt32LE(36 + data.length, 4);
  head.write('WAVEfmt ', 8, 'latin1');
  head.writeUInt32LE(16, 16);
  head.writeUInt16LE(1, 20);
  head.writeUInt16LE(channels, 22);
  head.writeUInt32LE(rate, 24);
  head.writeUInt32LE(rate * channels * 2, 28);
  head.writeUInt16LE(channels * 2, 32);
  head.writeUInt16LE(16, 34);
  head.write('data', 36, 'latin1');
  head.writeUInt32LE(data.length, 40);
  return Buffer.concat([head, data]);
}

// Ogg Opus as phones send it (mono speech, 24 kb/s), from a WAV file.
export function opusOf(wavFile: string, dir: string): Buffer {
  const out = path.join(dir, `${path.basename(wavFile, '.wav')}.opus`);
  execFileSync('opusenc', ['--quiet', '--bitrate', '24', '--downmix-mono', wavFile, out]);
  return fs.readFileSync(out);
}

// What a WAV says of itself, and its samples.
export function readPcm16(bytes: Buffer): { rate: number; channels: number; bits: number; samples: Int16Array } {
  assert16(bytes.toString('latin1', 0, 4) === 'RIFF' && bytes.toString('latin1', 8, 12) === 'WAVE', 'not a WAV');
  const data = bytes.indexOf('data', 12, 'latin1');
  const body = bytes.subarray(data + 8, data + 8 + bytes.readUInt32LE(data + 4));
  return {
    channels: bytes.readUInt16LE(22),
    rate: bytes.readUInt32LE(24),
    bits: bytes.readUInt16LE(34),
    samples: new Int16Array(body.buffer.slice(body.byteOffset, body.byteOffset + body.length)),
  };
}

function assert16(ok: boolean, what: string): void {
  if (!ok) throw new Error(what);
}

// The tone's pitch, from its zero crossings: a resampler that gets the rate wrong moves it.
export function pitch(samples: Int16Array, rate: number): number {
  let crossings = 0;
  for (let i = 1; i < samples.length; i++) if ((samples[i - 1]! < 0) !== (samples[i]! < 0)) crossings++;
  return crossings / 2 / (samples.length / rate);
}
