import { fork, type ChildProcess } from 'node:child_process';
import type { WorkerReply, WorkerRequest } from './audio-worker-protocol.ts';

// The worker runs from its source, whether this module does or is part of the one-file build in
// dist/ beside src/.
const WORKER_MAIN = new URL(import.meta.url.endsWith('.ts') ? './audio-worker-main.ts' : '../src/audio-worker-main.ts', import.meta.url);

type DistributiveOmit<T, K extends PropertyKey> = T extends unknown ? Omit<T, K> : never;
type Final = Extract<WorkerReply, { kind: 'decoded' | 'text' | 'error' }>;

export class WorkerStopped extends Error {}

// The server's side of its audio process: started on the first note, ended after it has been idle
// a while or when a note overstays its time, and started afresh for the next one. A process
// rather than a thread, so that the model's memory (some hundreds of MB, held by ONNX Runtime's
// allocator) goes back to the system when it ends. One request at a time: the transcriber
// queues them.
export class AudioWorker {
  private worker: ChildProcess | null = null;
  private idleTimer: NodeJS.Timeout | null = null;
  private nextId = 1;
  private pending: { id: number; onUpdate: (reply: WorkerReply) => void; done: (reply: Final) => void; fail: (err: Error) => void } | null = null;
  private readonly idleMs: () => number;
  private readonly onStop: (reason: 'idle' | 'stopped') => void;

  constructor({ idleMs, onStop = () => {} }: { idleMs: () => number; onStop?: (reason: 'idle' | 'stopped') => void }) {
    this.idleMs = idleMs;
    this.onStop = onStop;
  }

  run(request: DistributiveOmit<WorkerRequest, 'id'>, onUpdate: (reply: WorkerReply) => void = () => {}): Promise<Final> {
    if (this.pending !== null) return Promise.reject(new Error('audio worker busy'));
    this.clearIdle();
    const worker = this.worker ?? this.start();
    const id = this.nextId++;
    // Held while it works, so that a caller awaiting it is not left behind by an exiting process.
    hold(worker, true);
    return new Promise<Final>((done, fail) => {
      this.pending = { id, onUpdate, done, fail };
      worker.send({ ...request, id });
    }).finally(() => {
      this.pending = null;
      hold(worker, false);
      this.armIdle();
    });
  }

  // Ends the thread now, whatever it is doing: a stuck model stops with it.
  stop(): void {
    this.clearIdle();
    const worker = this.worker;
    if (worker === null) return;
    this.worker = null;
    worker.kill('SIGKILL');
    this.pending?.fail(new WorkerStopped('stopped'));
    this.onStop('stopped');
  }

  private start(): ChildProcess {
    const worker = fork(WORKER_MAIN, [], {
      execArgv: ['--disable-warning=ExperimentalWarning'],
      env: workerEnv(),
      serialization: 'advanced',
      // What the model's libraries print is theirs; failures come back as messages or an exit.
      stdio: ['ignore', 'ignore', 'ignore', 'ipc'],
    });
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
    worker.on('exit', (code, signal) => gone(new WorkerStopped(signal !== null ? `signal ${signal}` : `code de sortie ${code}`)));
    // An idle process must not hold a stopping server.
    hold(worker, false);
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
      worker.kill('SIGKILL');
      this.onStop('idle');
    }, this.idleMs());
    this.idleTimer.unref();
  }

  private clearIdle(): void {
    if (this.idleTimer !== null) clearTimeout(this.idleTimer);
    this.idleTimer = null;
  }
}

function hold(worker: ChildProcess, held: boolean): void {
  if (held) {
    worker.ref();
    worker.channel?.ref();
  } else {
    worker.unref();
    worker.channel?.unref();
  }
}

// The hub's variables and the rest, but none of the server's own settings (its token among them).
function workerEnv(): NodeJS.ProcessEnv {
  const env: NodeJS.ProcessEnv = {};
  for (const [key, value] of Object.entries(process.env)) if (!key.startsWith('PARVOX_')) env[key] = value;
  return env;
}
