// The audio process: decodes voice notes to 16 kHz mono and runs the Whisper model, so that
// neither the decoding nor the model ever holds the server's event loop.
import path from 'node:path';
import { fs } from './builtins.ts';
import { AudioUnreadable, mono, readWav, resample, SPEECH_RATE, writeWav } from './pcm.ts';
import type { WorkerReply, WorkerRequest, WhisperJob } from './audio-worker-protocol.ts';

async function decodeOggOpus(bytes: Uint8Array): Promise<Float32Array> {
  const { OggOpusDecoder } = await import('ogg-opus-decoder');
  const decoder = new OggOpusDecoder();
  try {
    await decoder.ready;
    const decoded = await decoder.decodeFile(bytes);
    if (decoded.samplesDecoded === 0) throw new AudioUnreadable('aucun paquet Opus lisible');
    return resample(mono(decoded.channelData, decoded.sampleRate), SPEECH_RATE);
  } finally {
    decoder.free();
  }
}

// Whatever goes wrong here is the recording's fault, not the model's.
async function decode(file: string): Promise<Float32Array> {
  try {
    const bytes = new Uint8Array(fs.readFileSync(file));
    const head = Buffer.from(bytes.subarray(0, 4)).toString('latin1');
    if (head === 'OggS') return await decodeOggOpus(bytes);
    return resample(readWav(bytes), SPEECH_RATE);
  } catch (err) {
    throw err instanceof AudioUnreadable ? err : new AudioUnreadable((err as Error)?.message ?? String(err));
  }
}

type Recognizer = (audio: Float32Array, options: Record<string, unknown>) => Promise<unknown>;
let loaded: { key: string; recognizer: Recognizer } | null = null;

// Hub names download once into the cache; a folder the user names is read as it is, offline.
async function recognizer(job: WhisperJob, report: (reply: WorkerReply) => void): Promise<Recognizer> {
  const key = JSON.stringify([job.model, job.dtype, job.threads, job.cacheDir]);
  if (loaded?.key === key) return loaded.recognizer;
  loaded = null;
  const { env, pipeline } = await import('@huggingface/transformers');
  env.cacheDir = job.cacheDir;
  // The hub's usual variable, for a mirror or a cache in front of it.
  const endpoint = process.env.HF_ENDPOINT;
  if (endpoint !== undefined && /^https?:\/\//.test(endpoint)) env.remoteHost = endpoint.endsWith('/') ? endpoint : `${endpoint}/`;
  let model = job.model;
  if (path.isAbsolute(job.model)) {
    env.allowRemoteModels = false;
    env.allowLocalModels = true;
    env.localModelPath = path.dirname(job.model);
    model = path.basename(job.model);
  } else {
    env.allowRemoteModels = true;
    env.allowLocalModels = false;
  }
  // The hub client announces every file, read from its cache or not: only one missing there is a download.
  const cached = (file: string) => path.isAbsolute(job.model) || fs.existsSync(path.join(job.cacheDir, job.model, file));
  let downloading = false;
  const made = await pipeline('automatic-speech-recognition', model, {
    dtype: job.dtype as 'fp32',
    device: 'cpu',
    session_options: { intraOpNumThreads: job.threads, interOpNumThreads: 1 },
    progress_callback: (p: { status: string; file?: string; progress?: number; total?: number }) => {
      if (p.status === 'download' && p.file !== undefined && !cached(p.file)) downloading = true;
      if (p.status === 'progress_total' && downloading && typeof p.progress === 'number') {
        report({ kind: 'download', percent: Math.floor(p.progress), bytes: p.total ?? 0 });
      }
    },
  });
  if (downloading) report({ kind: 'download', percent: 100, bytes: 0 });
  const run = made as unknown as Recognizer;
  loaded = { key, recognizer: run };
  return run;
}

async function handle(request: WorkerRequest, report: (reply: WorkerReply) => void): Promise<WorkerReply> {
  if (request.op === 'decode') {
    const samples = await decode(request.file);
    const wav = writeWav(samples);
    return { kind: 'decoded', wav, seconds: samples.length / SPEECH_RATE };
  }
  const decodeStarted = performance.now();
  const samples = await decode(request.file);
  const decodeMs = performance.now() - decodeStarted;
  const run = await recognizer(request, report);
  report({ kind: 'started', seconds: samples.length / SPEECH_RATE });
  const options: Record<string, unknown> = { task: 'transcribe', return_timestamps: false };
  if (request.language !== 'auto') options.language = request.language;
  // Past 30 s Whisper hears in windows; the overlap keeps words cut at a border.
  if (samples.length > 30 * SPEECH_RATE) Object.assign(options, { chunk_length_s: 30, stride_length_s: 5 });
  const modelStarted = performance.now();
  const result = (await run(samples, options)) as { text?: unknown } | { text?: unknown }[];
  const modelMs = performance.now() - modelStarted;
  const first = Array.isArray(result) ? result[0] : result;
  return { kind: 'text', text: typeof first?.text === 'string' ? first.text.trim() : '', decodeMs, modelMs };
}

process.on('message', (request: WorkerRequest) => {
  const report = (reply: WorkerReply) => process.send?.({ id: request.id, reply });
  handle(request, report).then(report, (err: unknown) => {
    report({ kind: 'error', stage: err instanceof AudioUnreadable ? 'audio' : 'model', message: (err as Error)?.message ?? String(err) });
  });
});
// The server is gone, however it went: nothing is left to hear.
process.on('disconnect', () => process.exit(0));
