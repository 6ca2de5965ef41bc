import { spawn } from 'node:child_process';
import { fs } from './builtins.ts';
import { ErrorTail } from './error-output.ts';
import { onStop } from './on-demand.ts';
import { clampDelay } from './timers.ts';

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

// How long output may still come once the program has exited, before what holds its pipes is ended.
const DRAIN_MS = 200;
// Past this after the last kill, the pipes are let go even if something still holds them.
const ABANDON_MS = 2_000;

interface Running {
  pid: number;
  pipes: Set<string>;
}

// Programs still running, for a stopping server to take down with it.
const running = new Set<Running>();

function killAllPrograms(): void {
  for (const program of running) killAll(program);
}
onStop(killAllPrograms);

// The program's ends of its standard input, output and error, as /proc names them
// ("socket:[inode]"), read while it is surely alive: spawn returns once it has been executed.
function childPipes(pid: number): Set<string> {
  const pipes = new Set<string>();
  for (const fd of [0, 1, 2]) {
    try {
      pipes.add(fs.readlinkSync(`/proc/${pid}/fd/${fd}`));
    } catch {
      // already gone: nothing of it to find later either
    }
  }
  return pipes;
}

// Whatever holds one of these pipes: a helper that left the group
// with setsid still has the bot's stdout, and would hold the turn open for ever.
function pipeHolders(pipes: Set<string>): number[] {
  if (pipes.size === 0) return [];
  const found: number[] = [];
  let entries: string[];
  try {
    entries = fs.readdirSync('/proc');
  } catch {
    return found;
  }
  for (const entry of entries) {
    if (!/^[0-9]+$/.test(entry) || Number(entry) === process.pid) continue;
    let fds: string[];
    try {
      fds = fs.readdirSync(`/proc/${entry}/fd`);
    } catch {
      continue; // gone, or not ours
    }
    for (const fd of fds) {
      let target: string;
      try {
        target = fs.readlinkSync(`/proc/${entry}/fd/${fd}`);
      } catch {
        continue;
      }
      if (pipes.has(target)) {
        found.push(Number(entry));
        break;
      }
    }
  }
  return found;
}

// The program's process group, then anything else still holding its pipes.
function killAll({ pid, pipes }: Running): void {
  try {
    process.kill(-pid, 'SIGKILL');
  } catch {
    // the group is already gone
  }
  for (const holder of pipeHolders(pipes)) {
    try {
      process.kill(holder, 'SIGKILL');
    } catch {
      // gone meanwhile
    }
  }
}

// Runs a program from its argument vector (never a shell). Its timers live only while it runs.
export function runProgram(run: ProgramRun): Promise<ProgramResult> {
  return new Promise((done) => {
    let settled = false;
    let abandon: NodeJS.Timeout | null = null;
    let drain: NodeJS.Timeout | null = null;
    const resolve = (result: ProgramResult) => {
      if (settled) return;
      settled = true;
      clearTimeout(timer);
      if (abandon !== null) clearTimeout(abandon);
      if (drain !== null) clearTimeout(drain);
      if (program !== null) running.delete(program);
      done(result);
    };
    const child = spawn(run.argv[0]!, run.argv.slice(1), {
      cwd: run.cwd,
      env: run.env,
      stdio: ['pipe', 'pipe', 'pipe'],
      detached: true,
    });
    const pid = child.pid;
    const program: Running | null =
      pid === undefined ? null : { pid, pipes: childPipes(pid) };
    if (program !== null) running.add(program);
    const chunks: Buffer[] = [];
    let size = 0;
    let verdict: ProgramResult | null = null;
    let timedOut = false;
    // The end of what the program says on its standard error, for the reason of a failure.
    const errors = new ErrorTail();
    child.stderr.on('data', (chunk: Buffer) => errors.push(chunk));
    let exit: { code: number | null; signal: NodeJS.Signals | null } | null = null;

    // Ends everything the program left, then waits for its pipes to close; if something out of
    // reach still holds them, the turn is not held up: the result goes out without them.
    const end = () => {
      if (program !== null) killAll(program);
      if (abandon !== null) return;
      abandon = setTimeout(() => {
        child.stdout.destroy();
        child.stderr.destroy();
        finish();
      }, ABANDON_MS);
      abandon.unref();
    };

    const timer = setTimeout(() => {
      if (verdict === null) timedOut = true;
      end();
    }, clampDelay(run.timeoutMs));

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
        end();
        return;
      }
      chunks.push(chunk);
    });
    const finish = () => {
      if (timedOut) return resolve({ outcome: 'timeout', stderr: errors.text() });
      if (verdict !== null) return resolve(verdict);
      const { code, signal } = exit ?? { code: null, signal: null };
      if (code !== 0) return resolve({ outcome: 'exit', code, signal, stderr: errors.text() });
      resolve({ outcome: 'ok', stdout: Buffer.concat(chunks).toString('utf8') });
    };
    child.on('exit', (code, signal) => {
      exit = { code, signal };
      // What the program left running in its group goes with it at once; what left the group
      // and still holds the output gets a moment to finish writing.
      if (program !== null) {
        try {
          process.kill(-program.pid, 'SIGKILL');
        } catch {
          // the group is already gone
        }
      }
      drain = setTimeout(end, DRAIN_MS);
      drain.unref();
    });
    child.on('close', finish);
  });
}
