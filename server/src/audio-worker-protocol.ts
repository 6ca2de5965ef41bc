// The messages between the server and its audio worker thread.

export interface WhisperJob {
  model: string;
  language: string;
  threads: number;
  dtype: string;
  cacheDir: string;
}

export type WorkerRequest =
  | { id: number; op: 'decode'; file: string }
  | ({ id: number; op: 'transcribe'; file: string } & WhisperJob);

export type WorkerReply =
  | { kind: 'download'; percent: number; bytes: number }
  | { kind: 'started'; seconds: number }
  | { kind: 'decoded'; wav: Uint8Array; seconds: number }
  | { kind: 'text'; text: string; decodeMs: number; modelMs: number }
  | { kind: 'error'; stage: 'audio' | 'model'; message: string };
