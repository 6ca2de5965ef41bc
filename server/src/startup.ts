import path from 'node:path';
import { fs } from './builtins.ts';
import { writeFileAtomic } from './atomic.ts';
import { log } from './log.ts';

const MAX_LINE_BYTES = 4096;

function readLine(file: string): string | null {
  try {
    const text = fs.readFileSync(file, 'utf8');
    return text.length <= MAX_LINE_BYTES ? text : null;
  } catch {
    return null;
  }
}

// Why the server could not start, kept in the file the app names (PARVOX_FAILURE_FILE) so that
// the app can show it, and so that a server relaunched every few seconds for the same cause
// says it once in the log instead of every time.
export class Startup {
  private readonly file: string | null;
  private readonly previous: string | null;
  private held: string | null = null;

  constructor(file: string | null) {
    this.file = file;
    this.previous = file === null ? null : readLine(file);
  }

  // After a failed start the opening line waits: a relaunch that fails the same way logs nothing.
  opening(line: string): void {
    if (this.previous === null) log(line);
    else this.held = line;
  }

  fail(line: string): never {
    if (line !== this.previous) {
      this.release();
      log(line);
      if (this.file !== null) {
        try {
          fs.mkdirSync(path.dirname(this.file), { recursive: true, mode: 0o700 });
          writeFileAtomic(this.file, line);
        } catch (err) {
          log(`Cause de l’échec non transmise à l’app (${this.file}) : ${(err as Error).message}`);
        }
      }
    }
    process.exit(1);
  }

  // Past the store: the start goes on as usual.
  opened(): void {
    this.release();
  }

  // Serving: the failure is over, the app has nothing more to show.
  listening(): void {
    this.release();
    if (this.file !== null && this.previous !== null) fs.rmSync(this.file, { force: true });
  }

  private release(): void {
    if (this.held !== null) log(this.held);
    this.held = null;
  }
}
