// The model alone on the notes the benchmark made: the server's own decoder for the audio, then
// the pipeline call timed by itself, one note per line asked on stdin.
import fs from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { mono, resample, SPEECH_RATE } from '../../server/src/pcm.ts';
import { modelCacheDir } from '../../server/src/transcriber-setting.ts';

const { files, threads, model } = JSON.parse(process.argv[2]!) as { files: Record<string, string>; threads: number; model: string };
// The server's own packages, as its worker loads them.
const fromServer = createRequire(path.resolve(import.meta.dirname, '../../server/package.json'));
const load = (name: string) => import(pathToFileURL(fromServer.resolve(name)).href);
const { OggOpusDecoder } = (await load('ogg-opus-decoder')) as typeof import('ogg-opus-decoder');
const { env, pipeline } = (await load('@huggingface/transformers')) as typeof import('@huggingface/transformers');
env.cacheDir = modelCacheDir();
const asr = (await pipeline('automatic-speech-recognition', model, {
  dtype: 'fp32',
  device: 'cpu',
  session_options: { intraOpNumThreads: threads, interOpNumThreads: 1 },
})) as unknown as (audio: Float32Array, options: Record<string, unknown>) => Promise<unknown>;
const decoder = new OggOpusDecoder();
await decoder.ready;
const audio: Record<string, { samples: Float32Array; options: Record<string, unknown> }> = {};
for (const [seconds, file] of Object.entries(files)) {
  await decoder.reset();
  const decoded = await decoder.decodeFile(new Uint8Array(fs.readFileSync(file)));
  const samples = resample(mono(decoded.channelData, decoded.sampleRate), SPEECH_RATE);
  const options: Record<string, unknown> = { task: 'transcribe', language: 'fr', return_timestamps: false };
  if (samples.length > 30 * SPEECH_RATE) Object.assign(options, { chunk_length_s: 30, stride_length_s: 5 });
  audio[seconds] = { samples, options };
}
decoder.free();
// One warm-up, as the server's first note.
await asr(audio[Object.keys(audio)[0]!]!.samples, audio[Object.keys(audio)[0]!]!.options);
console.log('ready');
// Each line read is a note's length; each line written, the time of its transcription.
let pending = '';
for await (const chunk of process.stdin) {
  pending += chunk;
  let cut: number;
  while ((cut = pending.indexOf('\n')) !== -1) {
    const seconds = pending.slice(0, cut).trim();
    pending = pending.slice(cut + 1);
    const { samples, options } = audio[seconds]!;
    const started = performance.now();
    await asr(samples, options);
    console.log(String(performance.now() - started));
  }
}
