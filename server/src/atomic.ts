import path from 'node:path';
import { fs } from './builtins.ts';

export const TEMP_SUFFIX = '.tmp';
let sequence = 0;

export function fsyncDirectory(dir: string): void {
  const fd = fs.openSync(dir, 'r');
  try {
    fs.fsyncSync(fd);
  } finally {
    fs.closeSync(fd);
  }
}

// Temp file in the same directory (rename is atomic only within one file system),
// flushed before the rename, and the directory flushed after it so the new name survives a crash.
export function writeFileAtomic(file: string, data: string | Uint8Array): void {
  const dir = path.dirname(file);
  const temp = path.join(dir, `.${path.basename(file)}.${process.pid}.${sequence++}${TEMP_SUFFIX}`);
  const fd = fs.openSync(temp, 'w', 0o600);
  try {
    // A leftover file of the same name would keep its old mode.
    fs.fchmodSync(fd, 0o600);
    fs.writeFileSync(fd, data);
    fs.fsyncSync(fd);
  } catch (err) {
    fs.closeSync(fd);
    fs.rmSync(temp, { force: true });
    throw err;
  }
  fs.closeSync(fd);
  try {
    fs.renameSync(temp, file);
  } catch (err) {
    fs.rmSync(temp, { force: true });
    throw err;
  }
  fsyncDirectory(dir);
}

export function isTempName(name: string): boolean {
  return name.startsWith('.') && name.endsWith(TEMP_SUFFIX);
}

// Temp files left by a process that was killed mid-write.
export function removeStaleTemps(dir: string, baseName: string): void {
  const prefix = `.${baseName}.`;
  for (const name of fs.readdirSync(dir)) {
    if (name.startsWith(prefix) && name.endsWith(TEMP_SUFFIX)) {
      fs.rmSync(path.join(dir, name), { force: true });
    }
  }
}
