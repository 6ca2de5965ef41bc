import { Worker } from 'node:worker_threads';
import type { WorkerReply, WorkerRequest } from './audio-worker-protocol.ts';

type DistributiveOmit<T, K extends PropertyKey> = T extends unknown ? Omit<T, K> : never;
type Final = Extract<WorkerReply, { kind: 'decoded' | 'text' | 'error' }>;

export class WorkerStopped extends Error {}

// The server's side of its audio thread: started on the first note, ended after it has been idle
// a while (the model's memory goes with it) or when a note overstays its time, and started
// afresh for the next one. One request at a time: the transcriber queues them.
export class AudioWorker {
  private worker: Worker | null = null;
  private idleTimer: NodeJS.Timeout | null = null;
  private nextId = 1;
  private pending: { id: number; onUpdate: (reply: WorkerReply) => void; done: (reply: Final) => void; fail: (err: Error) => void } | null = null;
  private readonly idleMs: () => number;
  private readonly onStop: (reason: 'idle' | 'stopped') => void;

  constructor({ idleMs, onStop = () => {} }: { idleMs: () => number; onStop?: (reason: 'idle' | 'stopped') => void }) {
    this.idleMs = idleMs;
    this.onStop = onStop;
  }

  get running(): boolean {
    return this.worker !== null;
  }

  run(request: DistributiveOmit<WorkerRequest, 'id'>, onUpdate: (reply: WorkerReply) => void = () => {}): Promise<Final> {
    if (this.pending !== null) return Promise.reject(new Error('audio worker busy'));
    this.clearIdle();
    const worker = this.worker ?? this.start();
    const id = this.nextId++;
    // Held while it works, so that a caller awaiting it is not left behind by an exiting process.
    worker.ref();
    return new Promise<Final>((done, fail) => {
      this.pending = { id, onUpdate, done, fail };
      worker.postMessage({ ...request, id });
    }).finally(() => {
      this.pending = null;
      worker.unref();
      this.armIdle();
    });
  }

  // Ends the thread now, whatever it is doing: a stuck model stops with it.
  stop(): void {
    this.clearIdle();
    const worker = this.worker;
    if (worker === null) return;
    this.worker = null;
    void worker.terminate();
    this.pending?.fail(new WorkerStopped('stopped'));
    this.onStop('stopped');
  }

  private start(): Worker {
    const worker = new Worker(new URL('./audio-worker-main.ts', import.meta.url));
    worker.on('message', ({ id, reply }: { id: number; reply: WorkerReply }) => {
      const pending = this.pending;
      if (pending === null || pending.id !== id) return;
      if (reply.kind === 'download' || reply.kind === 'started') pending.onUpdate(reply);
      else pending.done(reply);
    });
    const gone = (err: Error) => {
      if (this.worker !== worker) return;
      this.worker = null;
      this.clearIdle();
      this.pending?.fail(err);
    };
    worker.on('error', gone);
    worker.on('exit', (code) => gone(new WorkerStopped(`exit ${code}`)));
    // An idle thread must not hold a stopping server.
    worker.unref();
    this.worker = worker;
    return worker;
  }

  private armIdle(): void {
    if (this.worker === null) return;
    this.idleTimer = setTimeout(() => {
      this.idleTimer = null;
      if (this.pending !== null || this.worker === null) return;
      const worker = this.worker;
      this.worker = null;
      void worker.terminate();
      this.onStop('idle');
    }, this.idleMs());
    this.idleTimer.unref();
  }

  private clearIdle(): void {
    if (this.idleTimer !== null) clearTimeout(this.idleTimer);
    this.idleTimer = null;
  }
}
