import os from 'node:os';
import path from 'node:path';
import { fs } from './builtins.ts';
import { AudioWorker, WorkerStopped } from './audio-worker.ts';
import type { WorkerReply } from './audio-worker-protocol.ts';
import { withErrorOutput } from './error-output.ts';
import { log } from './log.ts';
import { transcribeOverHttp } from './openai-transcriber.ts';
import { runProgram } from './program.ts';
import { seconds } from './seconds.ts';
import { modelCacheDir, type TranscriberSetting } from './transcriber-setting.ts';

const MAX_OUTPUT_BYTES = 1024 * 1024;
// Decoding a two-minute note takes about a second; past this the worker is stuck.
const DECODE_TIMEOUT_MS = 60_000;
const LOGGED_STEPS = [25, 50, 75];

export type Transcript = { ok: true; text: string } | { ok: false; reason: string };
type Progress = (line: string | null) => void;

export const PROGRESS = {
  waiting: 'En attente de transcription…',
  loading: 'Chargement du modèle de transcription…',
  download: (percent: number) => `Téléchargement du modèle de transcription : ${percent} %`,
  running: 'Transcription en cours…',
};

// The transcriber is the user's own tool, like the server: it sees the server's environment
// but for the PARVOX_ settings (the control token among them).
function transcriberEnv(): NodeJS.ProcessEnv {
  const env: NodeJS.ProcessEnv = {};
  for (const [key, value] of Object.entries(process.env)) if (!key.startsWith('PARVOX_')) env[key] = value;
  return env;
}

function limitMs(setting: { timeoutSeconds: number; timeoutFactor: number }, noteSeconds: number): number {
  return Math.round((setting.timeoutSeconds + setting.timeoutFactor * noteSeconds) * 1000);
}

function timeoutReason(ms: number, noteSeconds: number): string {
  return `La transcription a dépassé ${seconds(Math.round(ms / 100) / 10)} (note de ${seconds(Math.round(noteSeconds * 10) / 10)}) : elle a été arrêtée.`;
}

const WAV_PLACEHOLDER = '{wav}';
const AUDIO_PLACEHOLDER = '{audio}';
const UNDECODABLE = 'L’enregistrement n’a pas pu être décodé : il n’a pas été transcrit.';

// Speech to text for voice notes, one note at a time in the order they come, off the event loop:
// the decoding and the built-in model run in a process of their own, the other kinds in a child
// process or over HTTP.
export class Transcriber {
  readonly setting: TranscriberSetting;
  private readonly cacheDir: string;
  private readonly worker: AudioWorker;
  private queue: Promise<unknown> = Promise.resolve();
  private queued = 0;
  private modelLoaded = false;

  private readonly timings: boolean;
  // The built-in model's own split of the last note's time, for the timings line.
  private split: string | null = null;

  // setting: what parseTranscriberSetting made of PARVOX_TRANSCRIBER. timings: each note's time,
  // from its turn in the queue to its text, in the log (for the benchmark).
  constructor(setting: TranscriberSetting, { cacheDir = modelCacheDir(), timings = false }: { cacheDir?: string; timings?: boolean } = {}) {
    this.setting = setting;
    this.cacheDir = cacheDir;
    this.timings = timings;
    const idleMs = () => (this.setting.kind === 'whisper' ? this.setting.idleSeconds * 1000 : 10_000);
    this.worker = new AudioWorker({
      idleMs,
      onStop: (why) => {
        if (this.modelLoaded && why === 'idle') log(`Modèle de transcription déchargé après ${seconds(idleMs() / 1000)} sans note`);
        this.modelLoaded = false;
      },
    });
  }

  stop(): void {
    this.worker.stop();
  }

  // Queued behind the notes already given; progress lines go to the message meanwhile.
  transcribe(file: string, progress: Progress = () => {}): Promise<Transcript> {
    if (this.queued > 0) progress(PROGRESS.waiting);
    this.queued++;
    const job = this.queue.then(async () => {
      const started = performance.now();
      const result = await this.runOne(file, progress);
      if (this.timings) log(`Note transcrite en ${(performance.now() - started).toFixed(1)} ms${this.split ?? ''}`);
      this.split = null;
      return result;
    });
    this.queue = job.catch(() => {});
    return job
      .catch((err: unknown): Transcript => {
        log(`Transcription interrompue : ${(err as Error)?.message ?? String(err)}`);
        return { ok: false, reason: 'La transcription a été interrompue par une erreur du serveur.' };
      })
      .finally(() => {
        this.queued--;
        progress(null);
      });
  }

  private runOne(file: string, progress: Progress): Promise<Transcript> {
    const setting = this.setting;
    switch (setting.kind) {
      case 'whisper':
        return this.runWhisper(setting, file, progress);
      case 'command':
        return this.withWav(file, progress, (wav, noteSeconds) => this.runCommand(setting, file, wav, noteSeconds));
      case 'openai':
        return this.withWav(file, progress, (wav, noteSeconds) => {
          const ms = limitMs(setting, noteSeconds);
          return transcribeOverHttp(setting, wav, ms, timeoutReason(ms, noteSeconds));
        });
      case 'invalid':
        return Promise.resolve({ ok: false, reason: `${setting.reason}.` });
      case 'none':
        return Promise.resolve({ ok: true, text: '' });
    }
  }

  private async withWav(file: string, progress: Progress, use: (wav: Uint8Array, noteSeconds: number) => Promise<Transcript>): Promise<Transcript> {
    progress(PROGRESS.running);
    const guard = setTimeout(() => this.worker.stop(), DECODE_TIMEOUT_MS);
    let decoded;
    try {
      decoded = await this.worker.run({ op: 'decode', file });
    } catch (err) {
      if (err instanceof WorkerStopped) return { ok: false, reason: UNDECODABLE };
      throw err;
    } finally {
      clearTimeout(guard);
    }
    if (decoded.kind !== 'decoded') {
      log(`Note non décodée : ${decoded.kind === 'error' ? decoded.message : decoded.kind}`);
      return { ok: false, reason: UNDECODABLE };
    }
    return use(decoded.wav, decoded.seconds);
  }

  // "{wav}" and "{audio}" in the command stand for the WAV's and the original's paths; without
  // them the WAV goes last, where tools expect their input, the original just before it (object form).
  private commandArgv(setting: Extract<TranscriberSetting, { kind: 'command' }>, file: string, wavPath: string): string[] {
    const named = setting.command.some((a) => a.includes(WAV_PLACEHOLDER) || a.includes(AUDIO_PLACEHOLDER));
    if (named) return setting.command.map((a) => a.replaceAll(WAV_PLACEHOLDER, wavPath).replaceAll(AUDIO_PLACEHOLDER, file));
    return [...setting.command, ...(setting.appendOriginal ? [file] : []), wavPath];
  }


  private async runCommand(setting: Extract<TranscriberSetting, { kind: 'command' }>, file: string, wav: Uint8Array, noteSeconds: number): Promise<Transcript> {
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'parvox-note-'));
    const wavPath = path.join(dir, 'note.wav');
    try {
      fs.writeFileSync(wavPath, wav, { mode: 0o600 });
      const ms = limitMs(setting, noteSeconds);
      const program = setting.command[0]!;
      const result = await runProgram({
        argv: this.commandArgv(setting, file, wavPath),
        cwd: os.tmpdir(),
        env: transcriberEnv(),
        stdin: null,
        timeoutMs: ms,
        maxOutputBytes: MAX_OUTPUT_BYTES,
      });
      switch (result.outcome) {
        case 'ok':
          return { ok: true, text: result.stdout.trim() };
        case 'timeout':
          return { ok: false, reason: withErrorOutput(timeoutReason(ms, noteSeconds), result.stderr) };
        case 'too-large':
          return { ok: false, reason: 'Le transcripteur a rendu un texte de plus d’1 Mo.' };
        case 'exit':
          return { ok: false, reason: withErrorOutput(`Le transcripteur a échoué (${result.code !== null ? `code de sortie ${result.code}` : `signal ${result.signal}`}).`, result.stderr) };
        case 'spawn-failed':
          return { ok: false, reason: result.code === 'ENOENT' ? `Le transcripteur est introuvable (${program}).` : `Le transcripteur n’a pas pu être lancé (${result.code}).` };
      }
    } finally {
      fs.rmSync(dir, { recursive: true, force: true });
    }
  }

  private async runWhisper(setting: Extract<TranscriberSetting, { kind: 'whisper' }>, file: string, progress: Progress): Promise<Transcript> {
    const name = `« ${setting.model} »`;
    if (path.isAbsolute(setting.model) && !fs.existsSync(setting.model)) {
      return { ok: false, reason: `Le modèle de transcription est introuvable : le dossier ${setting.model} n’existe pas.` };
    }
    progress(this.modelLoaded ? PROGRESS.running : PROGRESS.loading);
    const loadStarted = performance.now();
    let timer: NodeJS.Timeout | null = null;
    let timedOut: string | null = null;
    let lastPercent = -1;
    const logged = new Set<number>();
    const onUpdate = (reply: WorkerReply) => {
      if (reply.kind === 'download') {
        if (!logged.has(0)) log(`Téléchargement du modèle de transcription ${name}${reply.bytes > 0 ? ` (${Math.round(reply.bytes / 1e6)} Mo)` : ''} dans ${this.cacheDir}`);
        logged.add(0);
        for (const step of LOGGED_STEPS) if (reply.percent >= step && !logged.has(step)) {
          logged.add(step);
          log(`Téléchargement du modèle de transcription : ${step} %`);
        }
        if (reply.percent >= 100 && !logged.has(100)) {
          logged.add(100);
          log(`Modèle de transcription ${name} téléchargé`);
        }
        // A line per few percent is plenty for a phone to follow.
        if (reply.percent >= lastPercent + 2 || (reply.percent === 100 && lastPercent !== 100)) {
          lastPercent = reply.percent;
          progress(PROGRESS.download(reply.percent));
        }
      } else if (reply.kind === 'started') {
        if (!this.modelLoaded) log(`Modèle de transcription ${name} chargé en ${seconds(Math.round((performance.now() - loadStarted) / 100) / 10)}`);
        this.modelLoaded = true;
        progress(PROGRESS.running);
        const ms = limitMs(setting, reply.seconds);
        timer = setTimeout(() => {
          timedOut = timeoutReason(ms, reply.seconds);
          this.worker.stop();
        }, ms);
      }
    };
    let reply;
    try {
      reply = await this.worker.run({ op: 'transcribe', file, model: setting.model, language: setting.language, threads: setting.threads, dtype: setting.dtype, cacheDir: this.cacheDir }, onUpdate);
    } catch (err) {
      if (timedOut !== null) return { ok: false, reason: timedOut };
      if (err instanceof WorkerStopped) {
        log(`Le processus de transcription s’est arrêté (${err.message})`);
        return { ok: false, reason: 'Le transcripteur intégré s’est arrêté pendant la transcription.' };
      }
      throw err;
    } finally {
      if (timer !== null) clearTimeout(timer);
    }
    if (reply.kind === 'text') {
      this.split = ` (décodage ${reply.decodeMs.toFixed(1)} ms, modèle ${reply.modelMs.toFixed(1)} ms)`;
      return { ok: true, text: reply.text };
    }
    if (reply.kind !== 'error') return { ok: false, reason: 'Le transcripteur intégré a rendu une réponse inattendue.' };
    if (reply.stage === 'audio') {
      log(`Note non décodée : ${reply.message}`);
      return { ok: false, reason: UNDECODABLE };
    }
    log(`Modèle de transcription ${name} inutilisable : ${reply.message}`);
    return { ok: false, reason: modelFailure(setting.model, reply.message) };
  }
}

function modelFailure(model: string, message: string): string {
  if (path.isAbsolute(model)) return `Le dossier du modèle de transcription (${model}) ne contient pas de modèle Whisper lisible (fichiers ONNX et configuration).`;
  if (/fetch failed|ENOTFOUND|ECONNREFUSED|ECONNRESET|EAI_AGAIN|ETIMEDOUT|network/i.test(message)) {
    return `Le modèle de transcription « ${model} » n’a pas pu être téléchargé : le hub de modèles est injoignable.`;
  }
  if (/could not locate|not found|404|401|403|unauthori[sz]ed|forbidden/i.test(message)) {
    return `Le modèle de transcription « ${model} » est introuvable sur le hub de modèles.`;
  }
  return `Le modèle de transcription « ${model} » est illisible : il n’a pas pu être chargé.`;
}
