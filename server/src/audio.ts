import fs from 'node:fs';
import path from 'node:path';
import { isTempName, writeFileAtomic } from './atomic.ts';

const SUFFIX = '.bin';

export function audioDir(dataDir: string): string {
  return path.join(dataDir, 'audio');
}

function audioFile(dataDir: string, id: string): string {
  return path.join(audioDir(dataDir), `${id}${SUFFIX}`);
}

// Written durably before the row that names it, so a stored message never points at
// audio that a crash lost. The directory is made again if it went away.
export function storeAudio(dataDir: string, id: string, bytes: Uint8Array): void {
  fs.mkdirSync(audioDir(dataDir), { recursive: true, mode: 0o700 });
  writeFileAtomic(audioFile(dataDir, id), bytes);
}

export function removeAudio(dataDir: string, ids: readonly string[]): void {
  for (const id of ids) {
    try {
      fs.rmSync(audioFile(dataDir, id), { force: true });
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
