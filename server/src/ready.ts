import { fs } from './builtins.ts';

// The app may hand the server the write end of a pipe, named by PARVOX_READY_FD, so that it knows
// the server listens without waiting for its next health probe. Only a hint: the app still probes.
export function takeReadyFd(env: NodeJS.ProcessEnv = process.env): number | null {
  const text = env.PARVOX_READY_FD;
  delete env.PARVOX_READY_FD; // for this process alone, not for the programs it runs
  if (typeof text !== 'string' || !/^[0-9]+$/.test(text)) return null;
  const fd = Number(text);
  // 0 to 2 are the standard streams, never a ready pipe.
  return fd > 2 && Number.isSafeInteger(fd) ? fd : null;
}

// Writes the one line and closes the pipe; an app that went away meanwhile is no failure.
export function announceReady(fd: number | null): void {
  if (fd === null) return;
  try {
    fs.writeSync(fd, 'ready\n');
  } catch {
    // EPIPE or EBADF: nobody listens for it
  }
  try {
    fs.closeSync(fd);
  } catch {
    // already closed
  }
}
