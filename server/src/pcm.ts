// 16 kHz mono PCM, what speech models and most speech tools take: read from WAV, resampled,
// written back as WAV. Pure functions, run in the audio worker.

export const SPEECH_RATE = 16_000;

export class AudioUnreadable extends Error {}

export interface Pcm {
  samples: Float32Array;
  rate: number;
}

function mixDown(channels: readonly Float32Array[]): Float32Array {
  if (channels.length === 1) return channels[0]!;
  const out = new Float32Array(channels[0]!.length);
  for (const channel of channels) for (let i = 0; i < out.length; i++) out[i]! += channel[i]! / channels.length;
  return out;
}

// PCM (8, 16, 24, 32 bits) and IEEE float (32, 64 bits), any rate and channel count.
export function readWav(bytes: Uint8Array): Pcm {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const tag = (at: number) => String.fromCharCode(...bytes.subarray(at, at + 4));
  if (bytes.length < 12 || tag(0) !== 'RIFF' || tag(8) !== 'WAVE') throw new AudioUnreadable('en-tête WAV absent');
  let format: { code: number; channels: number; rate: number; bits: number } | null = null;
  let at = 12;
  while (at + 8 <= bytes.length) {
    const id = tag(at);
    const size = view.getUint32(at + 4, true);
    const body = at + 8;
    if (id === 'fmt ' && size >= 16 && body + 16 <= bytes.length) {
      let code = view.getUint16(body, true);
      // WAVE_FORMAT_EXTENSIBLE: the real format is the sub-format's first two bytes.
      if (code === 0xfffe && size >= 40 && body + 26 <= bytes.length) code = view.getUint16(body + 24, true);
      format = { code, channels: view.getUint16(body + 2, true), rate: view.getUint32(body + 4, true), bits: view.getUint16(body + 14, true) };
    } else if (id === 'data') {
      if (format === null) throw new AudioUnreadable('bloc « data » avant le format');
      // Writers that stream set the size to 0 or past the end: take what is there.
      const end = size === 0 || body + size > bytes.length ? bytes.length : body + size;
      return decodeSamples(view, body, end, format);
    }
    at = body + size + (size % 2);
  }
  throw new AudioUnreadable('aucun bloc « data »');
}

function decodeSamples(view: DataView, start: number, end: number, f: { code: number; channels: number; rate: number; bits: number }): Pcm {
  const width = f.bits / 8;
  const float = f.code === 3;
  if (f.channels < 1 || f.rate < 1000 || (f.code !== 1 && !float) || (float ? ![4, 8].includes(width) : ![1, 2, 3, 4].includes(width))) {
    throw new AudioUnreadable(`format WAV non pris en charge (${f.code}, ${f.bits} bits, ${f.channels} canaux)`);
  }
  const frames = Math.floor((end - start) / (width * f.channels));
  const channels = Array.from({ length: f.channels }, () => new Float32Array(frames));
  let at = start;
  for (let i = 0; i < frames; i++) {
    for (let c = 0; c < f.channels; c++, at += width) {
      let v: number;
      if (float) v = width === 4 ? view.getFloat32(at, true) : view.getFloat64(at, true);
      else if (width === 1) v = (view.getUint8(at) - 128) / 128;
      else if (width === 2) v = view.getInt16(at, true) / 32768;
      else if (width === 3) v = ((view.getUint8(at + 2) << 24) | (view.getUint8(at + 1) << 16) | (view.getUint8(at) << 8)) / 2147483648;
      else v = view.getInt32(at, true) / 2147483648;
      channels[c]![i] = v;
    }
  }
  return { samples: mixDown(channels), rate: f.rate };
}

export function mono(channelData: readonly Float32Array[], rate: number): Pcm {
  if (channelData.length === 0) return { samples: new Float32Array(0), rate };
  return { samples: mixDown(channelData), rate };
}

const HALF_TAPS = 8;
// Kernels are computed once per phase of the output grid; odd rate pairs share 1 024 phases.
const MAX_PHASES = 1024;

function gcd(a: number, b: number): number {
  return b === 0 ? a : gcd(b, a % b);
}

// Windowed-sinc resampling: a low-pass below the new Nyquist frequency, so that nothing above
// 8 kHz folds back into the speech band.
export function resample({ samples, rate }: Pcm, to: number): Float32Array {
  if (rate === to) return samples;
  const ratio = to / rate;
  const cutoff = Math.min(1, ratio);
  const length = Math.floor(samples.length * ratio);
  const out = new Float32Array(length);
  const reach = Math.ceil(HALF_TAPS / cutoff);
  const taps = 2 * reach + 1;
  // Output i sits at input position i·rate/to: its fraction repeats every to/gcd outputs.
  const exact = to / gcd(rate, to);
  const phases = Math.min(exact, MAX_PHASES);
  const kernels = new Float32Array(phases * taps);
  for (let p = 0; p < phases; p++) {
    const fraction = p / phases;
    let sum = 0;
    for (let k = 0; k < taps; k++) {
      const x = (k - reach - fraction) * cutoff;
      const sinc = x === 0 ? 1 : Math.sin(Math.PI * x) / (Math.PI * x);
      // Blackman window over the taps.
      const w = Math.abs(x) >= HALF_TAPS ? 0 : 0.42 + 0.5 * Math.cos((Math.PI * x) / HALF_TAPS) + 0.08 * Math.cos((2 * Math.PI * x) / HALF_TAPS);
      kernels[p * taps + k] = sinc * w;
      sum += sinc * w;
    }
    // Unity gain at every phase.
    for (let k = 0; k < taps; k++) kernels[p * taps + k]! /= sum;
  }
  for (let i = 0; i < length; i++) {
    const centre = i / ratio;
    let base = Math.floor(centre);
    let p = Math.round((centre - base) * phases);
    if (p === phases) {
      p = 0;
      base++;
    }
    const first = base - reach;
    const kernel = p * taps;
    let acc = 0;
    if (first >= 0 && first + taps <= samples.length) {
      for (let k = 0; k < taps; k++) acc += samples[first + k]! * kernels[kernel + k]!;
    } else {
      // At the ends, the missing samples are silence.
      for (let k = 0; k < taps; k++) {
        const j = first + k;
        if (j >= 0 && j < samples.length) acc += samples[j]! * kernels[kernel + k]!;
      }
    }
    out[i] = acc;
  }
  return out;
}

// 16-bit PCM mono WAV: what every speech tool reads.
export function writeWav(samples: Float32Array, rate = SPEECH_RATE): Uint8Array {
  const bytes = new Uint8Array(44 + samples.length * 2);
  const view = new DataView(bytes.buffer);
  const text = (at: number, s: string) => {
    for (let i = 0; i < s.length; i++) bytes[at + i] = s.charCodeAt(i);
  };
  text(0, 'RIFF');
  view.setUint32(4, 36 + samples.length * 2, true);
  text(8, 'WAVE');
  text(12, 'fmt ');
  view.setUint32(16, 16, true);
  view.setUint16(20, 1, true);
  view.setUint16(22, 1, true);
  view.setUint32(24, rate, true);
  view.setUint32(28, rate * 2, true);
  view.setUint16(32, 2, true);
  view.setUint16(34, 16, true);
  text(36, 'data');
  view.setUint32(40, samples.length * 2, true);
  for (let i = 0; i < samples.length; i++) {
    const v = Math.max(-1, Math.min(1, samples[i]!));
    view.setInt16(44 + i * 2, Math.round(v < 0 ? v * 32768 : v * 32767), true);
  }
  return bytes;
}
