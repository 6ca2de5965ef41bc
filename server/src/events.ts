import type { ServerResponse } from 'node:http';
import { fs } from './builtins.ts';
import { BotsUnreadable, publicBot, readBots } from './bots.ts';
import { COMMON_HEADERS, HttpError } from './http.ts';
import { log } from './log.ts';
import { publicMessage } from './messages.ts';
import type { Change, Store } from './store.ts';
import { alarmAt, type Alarm } from './timers.ts';

// A few streams per phone (several apps) and a handful for the app's instances. The phones'
// streams in all are bounded by the process's file limit alone, less what the rest needs.
export const MAX_STREAMS_PER_DEVICE = 4;
export const MAX_CONTROL_STREAMS = 8;
const FILES_KEPT_FOR_THE_REST = 256;
// A client that stops reading is dropped before its backlog grows large.
const MAX_BACKLOG_BYTES = 1024 * 1024;
const TOO_MANY = 'Trop de flux d’événements ouverts.';

// The soft limit on open files (Node raises it to the hard limit at start), from /proc.
export function openFilesLimit(limits: string | null = readLimits()): number | null {
  const match = limits?.match(/^Max open files\s+(\d+|unlimited)/m);
  if (!match) return null;
  return match[1] === 'unlimited' ? Number.MAX_SAFE_INTEGER : Number(match[1]);
}

function readLimits(): string | null {
  try {
    return fs.readFileSync('/proc/self/limits', 'utf8');
  } catch {
    return null;
  }
}

export function deviceStreamCap(filesLimit: number | null): number {
  // Without /proc the limit is unknown: the common default of 1 024 files.
  return Math.max(MAX_CONTROL_STREAMS, (filesLimit ?? 1024) - FILES_KEPT_FOR_THE_REST);
}

function open(res: ServerResponse): void {
  res.writeHead(200, { ...COMMON_HEADERS, 'Content-Type': 'text/event-stream' });
  res.flushHeaders();
}

function sendRaw(res: ServerResponse, text: string): void {
  if (res.writableLength > MAX_BACKLOG_BYTES) {
    res.destroy();
    return;
  }
  res.write(text);
}

function send(res: ServerResponse, name: string, data: unknown): void {
  sendRaw(res, `event: ${name}\ndata: ${JSON.stringify(data)}\n\n`);
}

// Server-sent events after each committed change: the app's control stream and the phones'
// device streams. Nothing here runs while nothing changes; the one timer is a pairing code's
// expiry, and only while a code is live.
export class Events {
  private readonly store: Store;
  private readonly control = new Set<ServerResponse>();
  private readonly devices = new Map<string, Set<ServerResponse>>();
  private deviceStreams = 0;
  private expiry: Alarm | null = null;
  private botsPending = false;
  private readonly dataDir: string;
  readonly maxDeviceStreams: number;
  private capLogged = false;
  // Numbers the control events: a client that sees one skipped knows it missed a change.
  private seq = 0;

  constructor(store: Store, options: { maxDeviceStreams?: number } = {}) {
    this.store = store;
    this.dataDir = store.dataDir;
    this.maxDeviceStreams = options.maxDeviceStreams ?? deviceStreamCap(openFilesLimit());
    store.onCommit((changes) => this.committed(changes));
  }

  // Whether the device has a stream open now (a page or an app following it).
  hasDeviceStream(deviceId: string): boolean {
    return (this.devices.get(deviceId)?.size ?? 0) > 0;
  }

  // Codes left by an earlier run still expire on time.
  start(): void {
    this.scheduleExpiry();
  }

  // Throws 429 before anything is sent; returns what streams the answer.
  controlStream(): (res: ServerResponse) => void {
    if (this.control.size >= MAX_CONTROL_STREAMS) throw new HttpError(429, TOO_MANY);
    return (res) => {
      open(res);
      this.control.add(res);
      res.on('close', () => this.control.delete(res));
      // The number the next event will follow: what the client fetches next includes it.
      send(res, 'ready', { seq: this.seq });
    };
  }

  deviceStream(deviceId: string): (res: ServerResponse) => void {
    const own = this.devices.get(deviceId);
    if (own !== undefined && own.size >= MAX_STREAMS_PER_DEVICE) throw new HttpError(429, TOO_MANY);
    if (this.deviceStreams >= this.maxDeviceStreams) {
      if (!this.capLogged) {
        this.capLogged = true;
        log(`Flux d’événements des appareils refusés : ${this.maxDeviceStreams} ouverts, la limite de fichiers ouverts du processus est atteinte`);
      }
      throw new HttpError(429, `Trop de flux d’événements ouverts : ${this.maxDeviceStreams} au plus sur ce serveur.`);
    }
    return (res) => {
      open(res);
      const set = this.devices.get(deviceId) ?? new Set<ServerResponse>();
      this.devices.set(deviceId, set);
      set.add(res);
      this.deviceStreams++;
      res.on('close', () => {
        if (!set.delete(res)) return;
        this.deviceStreams--;
        if (set.size === 0 && this.devices.get(deviceId) === set) this.devices.delete(deviceId);
      });
    };
  }

  // fs.watch reports one edit as several events. A bot paused or back changes what the
  // messages waiting for it say (waiting_for): their senders get them again.
  botsChanged(): void {
    if (this.botsPending) return;
    this.botsPending = true;
    setImmediate(() => {
      this.botsPending = false;
      this.toControl('bots', { reason: 'changed', ...this.botsNow() });
      if (this.deviceStreams === 0) return;
      for (const id of this.store.waitingMessageIds()) this.messageChanged(id);
    });
  }

  // Streams end cleanly on stop instead of holding their sockets.
  closeAll(): void {
    this.expiry?.cancel();
    this.expiry = null;
    for (const res of [...this.control]) res.end();
    for (const set of [...this.devices.values()]) for (const res of [...set]) res.end();
  }

  private committed(changes: readonly Change[]): void {
    const seen = new Set<string>();
    const once = (key: string) => !seen.has(key) && (seen.add(key), true);
    const codes: Extract<Change, { kind: 'code' }>[] = [];
    for (const change of changes) {
      switch (change.kind) {
        case 'message':
          if (this.deviceStreams > 0 && once(`message ${change.id}`)) this.messageChanged(change.id);
          break;
        case 'device':
          if (change.reason === 'revoked') this.closeDevice(change.id);
          if (once(`device ${change.id}`)) this.deviceChanged(change.id, change.reason);
          break;
        case 'channels':
          if (once('channels')) {
            this.toControl('channels', { reason: 'saved', channels: this.store.channels() });
            this.toDevices('channels', {});
          }
          break;
        case 'code':
          codes.push(change);
          break;
      }
    }
    // Told last: the device that used a code is in the list by the time its code is said spent.
    for (const code of codes) {
      this.toControl('pairing', { reason: code.reason, expires: new Date(code.expiresAt).toISOString() });
    }
    if (codes.length > 0) this.scheduleExpiry();
  }

  private deviceChanged(id: string, reason: string): void {
    if (this.control.size === 0) return;
    const device = this.store.deviceById(id);
    if (device !== undefined) this.toControl('devices', { reason, device });
  }

  private botsNow(): { bots: unknown[] } | { error: string } {
    try {
      return { bots: readBots(this.dataDir).map(publicBot) };
    } catch (err) {
      if (err instanceof BotsUnreadable) return { error: err.message };
      throw err;
    }
  }

  // A message is its sender's conversation: only that device's streams hear of it.
  private messageChanged(id: string): void {
    const row = this.store.messageWithOwner(id);
    if (row === undefined) return;
    // A message from an earlier version has no sender: it is everyone's, as it was then.
    if (row.device_id === null) {
      this.toDevices('message', publicMessage(row, this.dataDir));
      return;
    }
    const set = this.devices.get(row.device_id);
    if (set === undefined) return;
    const data = `event: message\ndata: ${JSON.stringify(publicMessage(row, this.dataDir))}\n\n`;
    for (const res of set) sendRaw(res, data);
  }

  private closeDevice(deviceId: string): void {
    const set = this.devices.get(deviceId);
    if (set !== undefined) for (const res of [...set]) res.end();
  }

  private toControl(name: string, data: object): void {
    this.seq++;
    if (this.control.size === 0) return;
    const text = `event: ${name}\ndata: ${JSON.stringify({ ...data, seq: this.seq })}\n\n`;
    for (const res of this.control) sendRaw(res, text);
  }

  // Serialised once for every listener.
  private toDevices(name: string, data: unknown): void {
    if (this.deviceStreams === 0) return;
    const text = `event: ${name}\ndata: ${JSON.stringify(data)}\n\n`;
    for (const set of this.devices.values()) for (const res of set) sendRaw(res, text);
  }

  private scheduleExpiry(): void {
    this.expiry?.cancel();
    this.expiry = null;
    const next = this.store.nextCodeExpiry();
    if (next === null) return;
    // A timer may fire a millisecond early by the wall clock: the prune then finds nothing and this comes back.
    // A code's expiry never keeps the process alive.
    this.expiry = alarmAt(next + 1, () => {
      this.expiry = null;
      try {
        this.store.write(() => this.store.pruneCodes(Date.now()));
      } catch (err) {
        log(`Codes expirés non effacés : ${(err as Error).message}`);
        return;
      }
      if (this.expiry === null) this.scheduleExpiry();
    }, { unref: true });
  }
}
