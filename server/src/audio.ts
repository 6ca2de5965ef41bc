import path from 'node:path';
import { fs } from './builtins.ts';
import { isTempName, writeFileAtomic } from './atomic.ts';

const SUFFIX = '.bin';

export function audioDir(dataDir: string): string {
  return path.join(dataDir, 'audio');
}

export function audioPath(dataDir: string, id: string): string {
  return path.join(audioDir(dataDir), `${id}${SUFFIX}`);
}

// Written durably before the row that names it, so a stored message never points at
// audio that a crash lost. The directory is made again if it went away.
export function storeAudio(dataDir: string, id: string, bytes: Uint8Array): void {
  fs.mkdirSync(audioDir(dataDir), { recursive: true, mode: 0o700 });
  writeFileAtomic(audioPath(dataDir, id), bytes);
}

export function removeAudio(dataDir: string, ids: readonly string[]): void {
  for (const id of ids) {
    try {
      fs.rmSync(audioPath(dataDir, id), { force: true });
    } catch {
      // swept at the next start
    }
  }
}

// Files that no message names: left by a crash between the file and its row, by a
// refused insert, or by pruning that was cut short. Returns how many went.
export function sweepAudio(dataDir: string, isNamed: (id: string) => boolean): number {
  let names: string[];
  try {
    names = fs.readdirSync(audioDir(dataDir));
  } catch {
    return 0;
  }
  let removed = 0;
  for (const name of names) {
    const keep = !isTempName(name) && name.endsWith(SUFFIX) && isNamed(name.slice(0, -SUFFIX.length));
    if (keep) continue;
    fs.rmSync(path.join(audioDir(dataDir), name), { force: true, recursive: true });
    removed++;
  }
  return removed;
}

export type AudioFormat = 'wav' | 'ogg-opus';

// By the header alone: RIFF…WAVE, or an Ogg page whose first packet is an Opus head.
export function sniffAudio(head: Uint8Array): AudioFormat | null {
  const text = (start: number, end: number) => Buffer.from(head.subarray(start, end)).toString('latin1');
  if (head.length >= 12 && text(0, 4) === 'RIFF' && text(8, 12) === 'WAVE') return 'wav';
  if (head.length >= 27 && text(0, 4) === 'OggS') {
    const payload = 27 + head[26]!;
    if (text(payload, payload + 8) === 'OpusHead') return 'ogg-opus';
  }
  return null;
}

export function readAudioHead(dataDir: string, id: string): Uint8Array | null {
  let fd: number;
  try {
    fd = fs.openSync(audioPath(dataDir, id), 'r');
  } catch {
    return null;
  }
  try {
    const head = Buffer.alloc(300);
    return head.subarray(0, fs.readSync(fd, head, 0, head.length, 0));
  } finally {
    fs.closeSync(fd);
  }
}
