import type { ServerResponse } from 'node:http';
import { COMMON_HEADERS, HttpError } from './http.ts';
import { log } from './log.ts';
import { publicMessage } from './messages.ts';
import type { Change, Store } from './store.ts';
import { alarmAt, type Alarm } from './timers.ts';

// Streams are cheap but not free: a few per phone (several apps), a handful for the app's
// instances, and no more in total than a home base ever needs.
export const MAX_STREAMS_PER_DEVICE = 4;
export const MAX_DEVICE_STREAMS = 256;
export const MAX_CONTROL_STREAMS = 8;
// A client that stops reading is dropped before its backlog grows large.
const MAX_BACKLOG_BYTES = 1024 * 1024;
const TOO_MANY = 'Trop de flux d’événements ouverts.';

function open(res: ServerResponse): void {
  res.writeHead(200, { ...COMMON_HEADERS, 'Content-Type': 'text/event-stream' });
  res.flushHeaders();
}

function send(res: ServerResponse, name: string, data: unknown): void {
  if (res.writableLength > MAX_BACKLOG_BYTES) {
    res.destroy();
    return;
  }
  res.write(`event: ${name}\ndata: ${JSON.stringify(data)}\n\n`);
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

  constructor(store: Store) {
    this.store = store;
    store.onCommit((changes) => this.committed(changes));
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
    };
  }

  deviceStream(deviceId: string): (res: ServerResponse) => void {
    const own = this.devices.get(deviceId);
    if (this.deviceStreams >= MAX_DEVICE_STREAMS || (own !== undefined && own.size >= MAX_STREAMS_PER_DEVICE)) {
      throw new HttpError(429, TOO_MANY);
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

  // A page of the device is open: it hears of replies without an alert.
  hasDeviceStream(deviceId: string): boolean {
    return this.devices.has(deviceId);
  }

  // fs.watch reports one edit as several events. A bot paused or back changes what the
  // messages waiting for it say (waiting_for): the devices get them again.
  botsChanged(): void {
    if (this.botsPending) return;
    this.botsPending = true;
    setImmediate(() => {
      this.botsPending = false;
      this.toControl('bots', { reason: 'changed' });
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
    let codesChanged = false;
    for (const change of changes) {
      switch (change.kind) {
        case 'message':
          if (this.deviceStreams > 0 && once(`message ${change.id}`)) this.messageChanged(change.id);
          break;
        case 'device':
          if (change.reason === 'revoked') this.closeDevice(change.id);
          if (once(`device ${change.reason}`)) this.toControl('devices', { reason: change.reason });
          break;
        case 'channels':
          if (once('channels')) {
            this.toControl('channels', { reason: 'saved' });
            this.toDevices('channels', {});
          }
          break;
        case 'code':
          codesChanged = true;
          if (change.reason !== 'issued') {
            this.toControl('pairing', { reason: change.reason, expires: new Date(change.expiresAt).toISOString() });
          }
          break;
      }
    }
    if (codesChanged) this.scheduleExpiry();
  }

  private messageChanged(id: string): void {
    const row = this.store.messageById(id);
    if (row !== undefined) this.toDevices('message', publicMessage(row, this.store.dataDir));
  }

  private closeDevice(deviceId: string): void {
    const set = this.devices.get(deviceId);
    if (set !== undefined) for (const res of [...set]) res.end();
  }

  private toControl(name: string, data: unknown): void {
    for (const res of this.control) send(res, name, data);
  }

  private toDevices(name: string, data: unknown): void {
    for (const set of this.devices.values()) for (const res of set) send(res, name, data);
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
