import { oggOpus, oggOpusSeconds, readWebmOpus } from './ogg.ts';
import { downsample, encodeWav, wavSeconds, WAV_RATE } from './wav.ts';

export const MAX_SECONDS = 120;
export const MIN_SECONDS = 0.3;
// 16-bit PCM at 16 kHz: past this a note would not fit the server's 3 MB limit.
export const MAX_WAV_SECONDS = 90;

export interface Note {
  bytes: Uint8Array;
  seconds: number;
  format: 'ogg-opus' | 'wav';
}

export class RecorderError extends Error {}

export const TOO_SHORT = 'Trop court : maintenez le bouton pendant que vous parlez.';

function microphoneError(err: unknown): RecorderError {
  const name = (err as DOMException | null)?.name;
  if (name === 'NotAllowedError' || name === 'SecurityError') {
    return new RecorderError('Micro refusé : autorisez-le pour ce site dans le navigateur. Le texte reste disponible.');
  }
  if (name === 'NotFoundError' || name === 'OverconstrainedError') return new RecorderError('Aucun micro trouvé. Le texte reste disponible.');
  if (name === 'NotReadableError') return new RecorderError('Le micro est occupé par une autre application.');
  return new RecorderError('Le micro n’a pas pu être ouvert. Le texte reste disponible.');
}

function pickMime(): string | null {
  if (typeof MediaRecorder === 'undefined') return null;
  for (const type of ['audio/webm;codecs=opus', 'audio/ogg;codecs=opus']) if (MediaRecorder.isTypeSupported(type)) return type;
  return null;
}

// One recording from press to release: the microphone is held only while it lasts.
export class Recording {
  readonly format: Note['format'];
  readonly maxSeconds: number;
  private readonly stream: MediaStream;
  private readonly context: AudioContext;
  private readonly analyser: AnalyserNode;
  private readonly levels = new Float32Array(1024);
  private readonly recorder: MediaRecorder | null;
  private readonly chunks: Blob[] = [];
  private readonly pcm: Float32Array[] = [];
  private processor: ScriptProcessorNode | null = null;
  private readonly started = performance.now();
  // The page's two-minute timer, cleared with the recording.
  cancelTimer: () => void = () => {};

  private constructor(stream: MediaStream, mime: string | null) {
    this.stream = stream;
    this.context = new AudioContext();
    const source = this.context.createMediaStreamSource(stream);
    this.analyser = this.context.createAnalyser();
    this.analyser.fftSize = 1024;
    source.connect(this.analyser);
    if (mime !== null) {
      this.format = 'ogg-opus';
      this.maxSeconds = MAX_SECONDS;
      this.recorder = new MediaRecorder(stream, { mimeType: mime, audioBitsPerSecond: 32000 });
      this.recorder.addEventListener('dataavailable', (e) => {
        if (e.data.size > 0) this.chunks.push(e.data);
      });
      this.recorder.start(1000);
    } else {
      this.format = 'wav';
      this.maxSeconds = MAX_WAV_SECONDS;
      this.recorder = null;
      this.processor = this.context.createScriptProcessor(4096, 1, 1);
      this.processor.onaudioprocess = (e) => this.pcm.push(new Float32Array(e.inputBuffer.getChannelData(0)));
      source.connect(this.processor);
      this.processor.connect(this.context.destination);
    }
  }

  static async open(): Promise<Recording> {
    if (!navigator.mediaDevices?.getUserMedia) {
      throw new RecorderError('Le micro n’est disponible que sur une adresse sécurisée (https). Le texte reste disponible.');
    }
    let stream: MediaStream;
    try {
      stream = await navigator.mediaDevices.getUserMedia({ audio: { channelCount: 1, echoCancellation: true, noiseSuppression: true } });
    } catch (err) {
      throw microphoneError(err);
    }
    try {
      return new Recording(stream, pickMime());
    } catch (err) {
      for (const track of stream.getTracks()) track.stop();
      throw microphoneError(err);
    }
  }

  get elapsed(): number {
    return (performance.now() - this.started) / 1000;
  }

  // RMS of the last few milliseconds, lifted so that speech reaches the top.
  level(): number {
    this.analyser.getFloatTimeDomainData(this.levels);
    let sum = 0;
    for (const v of this.levels) sum += v * v;
    return Math.min(1, Math.sqrt(sum / this.levels.length) * 4);
  }

  private release(): void {
    for (const track of this.stream.getTracks()) track.stop();
    if (this.processor !== null) this.processor.disconnect();
    void this.context.close().catch(() => {});
  }

  cancel(): void {
    if (this.recorder !== null && this.recorder.state !== 'inactive') this.recorder.stop();
    this.release();
  }

  async finish(): Promise<Note> {
    if (this.recorder !== null) {
      const stopped = new Promise<void>((resolve) => this.recorder!.addEventListener('stop', () => resolve(), { once: true }));
      if (this.recorder.state !== 'inactive') this.recorder.stop();
      await stopped;
      this.release();
      const recorded = new Uint8Array(await new Blob(this.chunks).arrayBuffer());
      const mime = this.recorder.mimeType;
      const bytes = mime.startsWith('audio/ogg') ? recorded : oggOpus(readWebmOpus(recorded));
      return { bytes, seconds: oggOpusSeconds(bytes), format: 'ogg-opus' };
    }
    const rate = this.context.sampleRate;
    this.release();
    const all = new Float32Array(this.pcm.reduce((n, c) => n + c.length, 0));
    let at = 0;
    for (const c of this.pcm) {
      all.set(c, at);
      at += c.length;
    }
    const bytes = encodeWav(downsample(all, rate, WAV_RATE));
    return { bytes, seconds: wavSeconds(bytes), format: 'wav' };
  }
}
