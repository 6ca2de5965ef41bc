import type { FSWatcher } from 'node:fs';
import path from 'node:path';
import { fs } from './builtins.ts';
import { BOTS_FILE } from './bots.ts';

// Edits of bots.json, seen at once without polling. The file itself is watched, not the data
// directory: a directory's watch is told of every write to the store's journal beside it, a
// dozen a message. An editor that saves by writing a new file and renaming it over the old one
// leaves the watch on the old file: any event sets the watch again on what the name now holds.
// While the file is missing, the directory is watched until it comes back.
export class BotsWatch {
  private readonly file: string;
  private readonly dir: string;
  private readonly edited: () => void;
  private readonly lost: () => void;
  private watcher: FSWatcher | null = null;

  // edited: the file may have changed (and is watched again); lost: no watch could be set.
  constructor(dataDir: string, edited: () => void, lost: () => void) {
    this.dir = dataDir;
    this.file = path.join(dataDir, BOTS_FILE);
    this.edited = edited;
    this.lost = lost;
  }

  // True when a watch is up.
  start(): boolean {
    this.close();
    try {
      if (!fs.existsSync(this.file)) {
        this.watcher = fs.watch(this.dir, { persistent: false }, (_event, name) => {
          if (name === BOTS_FILE || name === null) this.changed();
        });
      } else {
        this.watcher = fs.watch(this.file, { persistent: false }, () => this.changed());
      }
      this.watcher.on('error', () => {
        this.close();
        this.lost();
      });
      return true;
    } catch {
      this.close();
      return false;
    }
  }

  close(): void {
    this.watcher?.close();
    this.watcher = null;
  }

  get watching(): boolean {
    return this.watcher !== null;
  }

  // Watched again at every event, before the file is read: an edit after this point is seen. A
  // file removed and written again may get the old one's inode number, so the number cannot
  // tell whether the watch still holds the file that the name now holds.
  private changed(): void {
    const watching = this.start();
    this.edited();
    if (!watching) this.lost();
  }
}
