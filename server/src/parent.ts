import { fs } from './builtins.ts';
import { log } from './log.ts';

// Signal 0 only probes: ESRCH means the process is gone, EPERM that it lives under another user.
export function parentAlive(pid: number): boolean {
  try {
    process.kill(pid, 0);
    return true;
  } catch (err) {
    return (err as NodeJS.ErrnoException).code !== 'ESRCH';
  }
}

function stdinIsPipe(): boolean {
  try {
    const stat = fs.fstatSync(0);
    return stat.isFIFO() || stat.isSocket();
  } catch {
    return false;
  }
}

// The app hands the server the write end of a pipe as stdin; the kernel closes it when
// the app dies, however it dies. Watching that end costs nothing while the parent lives.
export function watchParent(parentPid: number | null, onGone: () => void): void {
  if (parentPid !== null && !parentAlive(parentPid)) {
    onGone();
    return;
  }
  if (!stdinIsPipe()) {
    log('Entrée standard sans tube : la disparition du processus parent ne peut pas être surveillée');
    return;
  }
  const stdin = process.stdin;
  stdin.on('data', () => {});
  stdin.once('end', onGone);
  stdin.once('close', onGone);
  stdin.once('error', onGone);
  stdin.resume();
}
