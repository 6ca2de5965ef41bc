import { spawn } from 'node:child_process';
import { ErrorTail } from './error-output.ts';

export interface ProgramRun {
  argv: readonly string[];
  cwd: string;
  env: NodeJS.ProcessEnv;
  stdin: string | null;
  timeoutMs: number;
  maxOutputBytes: number;
}

export type ProgramResult =
  | { outcome: 'ok'; stdout: string }
  | { outcome: 'exit'; code: number | null; signal: NodeJS.Signals | null; stderr: string }
  | { outcome: 'timeout'; stderr: string }
  | { outcome: 'too-large' }
  | { outcome: 'spawn-failed'; code: string };

// Groups still running, for a stopping server to take down with it.
const running = new Set<number>();

export function killAllPrograms(): void {
  for (const pid of running) killGroup(pid);
}

// Every process the program started shares its group: killing the group leaves no helper
// behind, and a grandchild that keeps stdout open cannot hold the turn up.
function killGroup(pid: number | undefined): void {
  if (pid === undefined) return;
  try {
    process.kill(-pid, 'SIGKILL');
  } catch {
    // the group is already gone
  }
}

// Runs a program from its argument vector (never a shell). The only timer lives while it runs.
export function runProgram(run: ProgramRun): Promise<ProgramResult> {
  return new Promise((done) => {
    let settled = false;
    const resolve = (result: ProgramResult) => {
      if (settled) return;
      settled = true;
      clearTimeout(timer);
      done(result);
    };
    const child = spawn(run.argv[0]!, run.argv.slice(1), {
      cwd: run.cwd,
      env: run.env,
      stdio: ['pipe', 'pipe', 'pipe'],
      detached: true,
    });
    const pid = child.pid;
    if (pid !== undefined) running.add(pid);
    const chunks: Buffer[] = [];
    let size = 0;
    let verdict: ProgramResult | null = null;
    let timedOut = false;
    // The end of what the program says on its standard error, for the reason of a failure.
    const errors = new ErrorTail();
    child.stderr.on('data', (chunk: Buffer) => errors.push(chunk));
    let exit: { code: number | null; signal: NodeJS.Signals | null } | null = null;

    const timer = setTimeout(() => {
      if (verdict === null) timedOut = true;
      killGroup(child.pid);
    }, run.timeoutMs);

    child.on('error', (err: NodeJS.ErrnoException) => {
      // Without a pid nothing was started and no 'close' follows.
      if (child.pid !== undefined) return;
      resolve({ outcome: 'spawn-failed', code: err.code ?? 'UNKNOWN' });
    });
    child.stdin.on('error', () => {
      // a program that does not read its input is fine
    });
    child.stdin.end(run.stdin ?? '');
    child.stdout.on('data', (chunk: Buffer) => {
      if (verdict !== null || timedOut) return;
      size += chunk.length;
      if (size > run.maxOutputBytes) {
        verdict = { outcome: 'too-large' };
        killGroup(child.pid);
        return;
      }
      chunks.push(chunk);
    });
    child.on('exit', (code, signal) => {
      exit = { code, signal };
      // What the program left running in its group goes with it.
      killGroup(child.pid);
    });
    child.on('close', () => {
      if (pid !== undefined) running.delete(pid);
      if (timedOut) return resolve({ outcome: 'timeout', stderr: errors.text() });
      if (verdict !== null) return resolve(verdict);
      const { code, signal } = exit ?? { code: null, signal: null };
      if (code !== 0) return resolve({ outcome: 'exit', code, signal, stderr: errors.text() });
      resolve({ outcome: 'ok', stdout: Buffer.concat(chunks).toString('utf8') });
    });
  });
}

// Seconds as people read them here: "60 s", "0,5 s".
export function seconds(value: number): string {
  return `${String(value).replace('.', ',')} s`;
}
