import type { Stats } from 'node:fs';
import path from 'node:path';
import { fs } from './builtins.ts';
import { currentRequest } from './request-scope.ts';

// One short line per event on stdout, which the app appends to server.log.
// Callers never pass tokens, secrets, codes or keys here. A line written on behalf of a request
// starts with that request's id in brackets.

const SUMMARY_DELAY_MS = 60_000;

interface LogFile {
  path: string | null;
  size: number;
  rotateBytes: number;
}

let file: LogFile | null = null;

export function log(line: string): void {
  const scope = currentRequest();
  const text = `${new Date().toISOString()} ${scope === undefined ? '' : `[${scope.id}] `}${line}\n`;
  process.stdout.write(text);
  if (file === null) return;
  file.size += Buffer.byteLength(text);
  if (file.size > file.rotateBytes) rotate(file);
}

// The previous log is kept as server.log.1; the app's descriptor is O_APPEND, so once
// the file is truncated its writes (and ours) carry on at the new end.
function rotate(current: LogFile): void {
  current.size = 0;
  try {
    if (current.path !== null) {
      const kept = `${current.path}.1`;
      const temp = `${kept}.tmp`;
      fs.copyFileSync(current.path, temp);
      fs.chmodSync(temp, 0o600);
      fs.renameSync(temp, kept);
    }
    fs.ftruncateSync(1, 0);
  } catch (err) {
    process.stdout.write(`${new Date().toISOString()} Rotation du journal impossible : ${(err as Error).message}\n`);
  }
}

// When stdout is the app's log file, it holds request paths and device ids: keep it private.
export function setupLogFile(rotateBytes: number): void {
  let stat: Stats;
  try {
    stat = fs.fstatSync(1);
  } catch {
    return;
  }
  if (!stat.isFile()) return;
  let where: string | null = null;
  try {
    const link = fs.readlinkSync('/proc/self/fd/1');
    if (path.isAbsolute(link) && !link.endsWith(' (deleted)')) where = link;
  } catch {
    // no /proc: rotation still truncates, without keeping a copy
  }
  try {
    fs.fchmodSync(1, 0o600);
    if (where !== null) fs.chmodSync(path.dirname(where), 0o700);
  } catch (err) {
    log(`Droits du journal impossibles à restreindre : ${(err as Error).message}`);
  }
  file = { path: where, size: stat.size, rotateBytes };
  if (file.size > rotateBytes) rotate(file);
}

// Refused and unknown requests are counted, not logged one by one: a client that
// hammers the server must not be able to fill the disk through the log.
const refused = new Map<number, number>();
let summaryTimer: NodeJS.Timeout | null = null;

export function countRefused(status: number): void {
  refused.set(status, (refused.get(status) ?? 0) + 1);
  if (summaryTimer === null) {
    summaryTimer = setTimeout(flushRefused, SUMMARY_DELAY_MS);
    summaryTimer.unref();
  }
}

export function flushRefused(): void {
  if (summaryTimer !== null) clearTimeout(summaryTimer);
  summaryTimer = null;
  if (refused.size === 0) return;
  let total = 0;
  const parts: string[] = [];
  for (const [status, count] of [...refused].sort((a, b) => a[0] - b[0])) {
    total += count;
    parts.push(`${status} × ${count}`);
  }
  refused.clear();
  log(`${total} requête${total > 1 ? 's' : ''} refusée${total > 1 ? 's' : ''} ou inconnue${total > 1 ? 's' : ''} (${parts.join(', ')})`);
}
