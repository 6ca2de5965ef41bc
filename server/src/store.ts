import path from 'node:path';
import { DatabaseSync, type StatementSync } from 'node:sqlite';
import { fs } from './builtins.ts';
import { fsyncDirectory } from './atomic.ts';
import { log } from './log.ts';
import { keyInId, messageId } from './secrets.ts';
import { checkVersion, migrate } from './schema.ts';

export const DB_FILE = 'parvox.db';

export interface PublicDeviceRow {
  id: string;
  name: string;
  platform: string;
  created_at: string;
  last_seen_at: string | null;
  revoked_at: string | null;
}

export interface NewDevice extends PublicDeviceRow {
  token_hash: string | null;
  muted: boolean;
  muted_until: string | null;
  push_key: string | null;
}

export interface MuteRow {
  muted: number;
  muted_until: string | null;
}

export interface AuthRow extends MuteRow {
  id: string;
  token_hash: string;
  last_seen_at: string | null;
}

export interface ChannelRow {
  id: string;
  name: string;
  target: string;
}

export interface CodeRow {
  code_hash: string;
  secret_hash: string;
}

// What a committed write changed, for the event streams. Codes are named by their expiry
// (ms since the epoch), which the app was given with the code and which reveals nothing of it.
export type Change =
  | { kind: 'message'; id: string }
  | { kind: 'device'; reason: 'paired' | 'revoked' | 'seen'; id: string }
  | { kind: 'channels' }
  | { kind: 'code'; reason: 'issued' | 'used' | 'expired' | 'burnt'; expiresAt: number };

export interface PublicMessageRow {
  id: string;
  direction: string;
  text: string;
  status: string;
  created_at: string;
  channel_id: string | null;
}

export interface MessageRow extends PublicMessageRow {
  device_id: string | null;
  has_audio: boolean;
}

// A message as the device API lists it: with its voice note flag, the reason of its failure and,
// while it waits for its turn, the bot it waits for.
export interface ListedMessageRow extends PublicMessageRow {
  has_audio: number;
  error: string | null;
  turn_bot: string | null;
}

export interface TurnRow {
  message_id: string;
  channel_id: string;
  bot: string;
  started: number;
  attempts: number;
}

export interface TurnMessageRow extends PublicMessageRow {
  seq: number;
  device_id: string | null;
  has_audio: number;
  transcribed: number;
}

export interface HistoryRow {
  direction: string;
  text: string;
  created_at: string;
}

export interface WebPushSubscriptionRow {
  endpoint: string;
  p256dh: string;
  auth: string;
}

export interface PushTargetRow {
  push_key: string;
  registration_id: string;
  secret_hash: string;
}

// The disk (or the quota of the file system) has no room for the change: nothing of it was kept.
export class StoreFull extends Error {}

const SQLITE_FULL = 13;

export function isDiskFull(err: unknown): boolean {
  if (err === null || typeof err !== 'object') return false;
  const { code, errcode } = err as { code?: string; errcode?: number };
  if (code === 'ENOSPC' || code === 'EDQUOT') return true;
  return code === 'ERR_SQLITE_ERROR' && typeof errcode === 'number' && (errcode & 0xff) === SQLITE_FULL;
}

const SQL = {
  begin: 'BEGIN IMMEDIATE',
  commit: 'COMMIT',
  rollback: 'ROLLBACK',

  devices: 'SELECT id, name, platform, created_at, last_seen_at, revoked_at FROM devices ORDER BY seq',
  deviceById: 'SELECT id, name, platform, created_at, last_seen_at, revoked_at FROM devices WHERE id = ?',
  deviceByTokenHash: 'SELECT id, token_hash, muted, muted_until, last_seen_at FROM devices WHERE token_hash = ? AND revoked_at IS NULL',
  insertDevice: `INSERT INTO devices (id, name, platform, created_at, last_seen_at, revoked_at, token_hash, muted, muted_until, push_key)
    VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)`,
  // Revoking twice keeps the first date; the secrets go with the first.
  revokeDevice: 'UPDATE devices SET revoked_at = coalesce(revoked_at, ?), token_hash = NULL, push_key = NULL WHERE id = ?',
  deletePushTokens: 'DELETE FROM push_tokens WHERE device_id = ?',
  deletePushRegistration: 'DELETE FROM push_registrations WHERE device_id = ?',
  deviceMute: 'SELECT muted, muted_until FROM devices WHERE id = ? AND revoked_at IS NULL',
  setPushTokens: `INSERT INTO push_tokens (device_id, ptt, alert) VALUES (?, ?, ?)
    ON CONFLICT (device_id) DO UPDATE SET ptt = coalesce(excluded.ptt, ptt), alert = coalesce(excluded.alert, alert)`,
  setPushRegistration: `INSERT INTO push_registrations (device_id, registration_id, secret_hash) VALUES (?, ?, ?)
    ON CONFLICT (device_id) DO UPDATE SET registration_id = excluded.registration_id, secret_hash = excluded.secret_hash`,
  setMute: 'UPDATE devices SET muted = ?, muted_until = ? WHERE id = ?',
  setSeen: 'UPDATE devices SET last_seen_at = ? WHERE id = ?',

  channels: 'SELECT id, name, target FROM channels ORDER BY position',
  clearChannels: 'DELETE FROM channels',
  insertChannel: 'INSERT INTO channels (position, id, name, target) VALUES (?, ?, ?, ?)',

  pruneCodes: 'DELETE FROM pairing_codes WHERE expires_at <= ? RETURNING expires_at',
  nextCodeExpiry: 'SELECT min(expires_at) AS at FROM pairing_codes',
  codeByHash: 'SELECT code_hash, secret_hash FROM pairing_codes WHERE code_hash = ?',
  codeBySecret: 'SELECT code_hash, secret_hash FROM pairing_codes WHERE secret_hash = ?',
  deleteCode: 'DELETE FROM pairing_codes WHERE code_hash = ? RETURNING expires_at',
  insertCode: 'INSERT INTO pairing_codes (code_hash, secret_hash, expires_at) VALUES (?, ?, ?)',
  clearCodes: 'DELETE FROM pairing_codes RETURNING expires_at',
  failedAttempts: 'SELECT failed_attempts FROM pairing_state WHERE id = 1',
  setFailedAttempts: 'UPDATE pairing_state SET failed_attempts = ? WHERE id = 1',

  insertMessage: `INSERT INTO messages (seq, id, direction, text, status, created_at, channel_id, device_id, has_audio)
    VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)`,
  lastKey: 'SELECT max(seq) AS seq FROM messages',
  // A message by its id: by the key the id ends with, or else through the index of the ids that
  // do not end with their key (the same condition as that index's, for it to be used).
  ownKey: 'SELECT seq FROM messages WHERE seq = ? AND id = ?',
  otherKey: "SELECT seq FROM messages WHERE id = ? AND substr(id, -12) <> printf('%012x', seq)",
  messageById: `SELECT m.id, m.direction, m.text, m.status, m.created_at, m.channel_id, m.has_audio, m.error, t.bot AS turn_bot
    FROM messages m LEFT JOIN turns t ON t.message_seq = m.seq WHERE m.seq = ?`,
  messageWithOwner: `SELECT m.id, m.direction, m.text, m.status, m.created_at, m.channel_id, m.has_audio, m.error, t.bot AS turn_bot, m.device_id
    FROM messages m LEFT JOIN turns t ON t.message_seq = m.seq WHERE m.seq = ?`,
  ownMessage: `SELECT m.id, m.direction, m.text, m.status, m.created_at, m.channel_id, m.has_audio, m.error, t.bot AS turn_bot
    FROM messages m LEFT JOIN turns t ON t.message_seq = m.seq WHERE m.seq = ? AND (m.device_id = ? OR m.device_id IS NULL)`,
  // One device's conversation, newest first from a cursor (a seq). Messages imported from an
  // earlier version have no sender: every device keeps seeing them, as it did then.
  deviceMessages: `SELECT m.seq, m.id, m.direction, m.text, m.status, m.created_at, m.channel_id, m.has_audio, m.error, t.bot AS turn_bot
    FROM messages m LEFT JOIN turns t ON t.message_seq = m.seq WHERE (m.device_id = ? OR m.device_id IS NULL) AND m.seq < ? ORDER BY m.seq DESC LIMIT ?`,
  deviceChannelMessages: `SELECT m.seq, m.id, m.direction, m.text, m.status, m.created_at, m.channel_id, m.has_audio, m.error, t.bot AS turn_bot
    FROM messages m LEFT JOIN turns t ON t.message_seq = m.seq WHERE m.channel_id = ? AND (m.device_id = ? OR m.device_id IS NULL) AND m.seq < ? ORDER BY m.seq DESC LIMIT ?`,
  messageSeq: 'SELECT seq FROM messages WHERE seq = ? AND (device_id = ? OR device_id IS NULL)',
  senderCount: 'SELECT count(*) AS n FROM messages WHERE device_id IS ? AND channel_id IS ?',
  // The oldest of one sender in one channel, in one statement (the sender's range of the device index).
  pruneOldest: `DELETE FROM messages WHERE seq IN
    (SELECT seq FROM messages WHERE device_id IS ? AND channel_id IS ? ORDER BY seq LIMIT ?) RETURNING id, has_audio`,
  messageHasAudio: 'SELECT 1 AS found FROM messages WHERE seq = ? AND has_audio = 1',

  insertTurn: 'INSERT INTO turns (message_seq, message_id, channel_id, bot) VALUES (?, ?, ?, ?)',
  // The oldest turn of every channel: turns of one channel go one at a time, in order.
  nextTurns: `SELECT message_id, channel_id, bot, started, attempts FROM turns
    WHERE seq IN (SELECT min(seq) FROM turns GROUP BY channel_id) ORDER BY seq`,
  channelHasTurn: 'SELECT 1 AS found FROM turns WHERE channel_id = ? LIMIT 1',
  waitingMessageIds: 'SELECT message_id FROM turns WHERE started = 0 ORDER BY seq',
  turnByMessage: 'SELECT message_id, channel_id, bot, started, attempts FROM turns WHERE message_seq = ?',
  startTurn: 'UPDATE turns SET started = 1, attempts = attempts + 1 WHERE message_seq = ?',
  requeueTurn: 'UPDATE turns SET started = 0 WHERE message_seq = ?',
  startedTurns: 'SELECT message_id, channel_id, bot, started, attempts FROM turns WHERE started = 1 ORDER BY seq',
  deleteTurn: 'DELETE FROM turns WHERE message_seq = ?',
  turnMessage: `SELECT seq, id, direction, text, status, created_at, channel_id, device_id, has_audio, transcribed FROM messages WHERE seq = ?`,
  setMessageStatus: 'UPDATE messages SET status = ? WHERE seq = ?',
  failMessage: "UPDATE messages SET status = 'failed', error = ? WHERE seq = ?",
  requeueMessage: "UPDATE messages SET status = ?, error = NULL WHERE seq = ? AND status = 'failed'",
  setTranscript: 'UPDATE messages SET text = ?, transcribed = 1 WHERE seq = ?',
  setMessageText: 'UPDATE messages SET text = ? WHERE seq = ?',
  // What a bot is told of the conversation: failed turns and their reasons are left out.
  channelHistory: `SELECT direction, text, created_at FROM
    (SELECT seq, direction, text, created_at FROM messages
      WHERE channel_id = ? AND seq < ? AND status <> 'failed' ORDER BY seq DESC LIMIT ?)
    ORDER BY seq`,
  pushTarget: `SELECT d.push_key, r.registration_id, r.secret_hash FROM devices d
    JOIN push_registrations r ON r.device_id = d.id
    WHERE d.id = ? AND d.revoked_at IS NULL AND d.push_key IS NOT NULL`,

  webPushSubscriptions: 'SELECT endpoint, p256dh, auth FROM web_push_subscriptions WHERE device_id = ? ORDER BY seq',
  // A browser that subscribes again (or under another device) moves its endpoint: deleted, then
  // inserted last, so the cap drops the device's oldest.
  deleteWebPushEndpoint: 'DELETE FROM web_push_subscriptions WHERE endpoint = ?',
  insertWebPushSubscription: 'INSERT INTO web_push_subscriptions (endpoint, device_id, p256dh, auth) VALUES (?, ?, ?, ?)',
  pruneWebPushSubscriptions: `DELETE FROM web_push_subscriptions WHERE seq IN
    (SELECT seq FROM web_push_subscriptions WHERE device_id = ? ORDER BY seq DESC LIMIT -1 OFFSET ?)`,
  deleteWebPushSubscription: 'DELETE FROM web_push_subscriptions WHERE device_id = ? AND endpoint = ?',
  deleteDeviceWebPush: 'DELETE FROM web_push_subscriptions WHERE device_id = ?',
  clearWebPush: 'DELETE FROM web_push_subscriptions',

  meta: 'SELECT value FROM meta WHERE key = ?',
  setMeta: 'INSERT INTO meta (key, value) VALUES (?, ?) ON CONFLICT (key) DO UPDATE SET value = excluded.value',
} as const;

type Statements = { -readonly [K in keyof typeof SQL]: StatementSync };

function prepareAll(db: DatabaseSync): Statements {
  const out: Partial<Statements> = {};
  for (const key of Object.keys(SQL) as (keyof typeof SQL)[]) out[key] = db.prepare(SQL[key]);
  return out as Statements;
}

function openDatabase(file: string): DatabaseSync {
  const db = new DatabaseSync(file);
  try {
    checkVersion(db);
  } catch (err) {
    db.close();
    throw err;
  }
  // WAL with a full sync on every commit: what was acknowledged survives kill -9 and power loss.
  db.exec('PRAGMA journal_mode = WAL');
  db.exec('PRAGMA synchronous = FULL');
  db.exec('PRAGMA foreign_keys = ON');
  // Erased secrets (token hashes, push keys) must not survive in freed pages.
  db.exec('PRAGMA secure_delete = ON');
  return db;
}

function senderKey(channelId: string | null, deviceId: string | null): string {
  return `${channelId ?? '\0'}\u0001${deviceId ?? '\0'}`;
}

function removeQuietly(file: string): void {
  fs.rmSync(file, { force: true });
}

// Everything but audio and bots.json lives in one SQLite file. Every change is one
// transaction, committed durably before it is acknowledged.
export class Store {
  readonly dataDir: string;
  readonly file: string;
  private db: DatabaseSync;
  private q: Statements;
  private inode: number;
  // Answers built from the store, kept until the next committed change.
  private cache = new Map<string, unknown>();
  // Rows read on every request, kept until a change of their own table (or a rollback): a
  // message stored does not make the next request read them again.
  private devicesByHash = new Map<string, AuthRow>();
  private mutes = new Map<string, MuteRow | null>();
  private channelList: ChannelRow[] | null = null;
  private channelsById = new Map<string, ChannelRow>();
  private webPushByDevice = new Map<string, WebPushSubscriptionRow[]>();
  // Changes of the transaction under way, announced once it is committed.
  private pending: Change[] = [];
  // How many messages each sender has in each channel, counted once and then followed, so
  // that a message stored under the limit costs no walk through the older ones.
  private senderCounts = new Map<string, number>();
  // The next message's key (its seq), taken when its id is made; 0 until first needed.
  private nextKey = 0;
  private listener: ((changes: readonly Change[]) => void) | null = null;
  private healed: () => void = () => {};

  constructor(dataDir: string) {
    this.dataDir = dataDir;
    this.file = path.join(dataDir, DB_FILE);
    this.db = openDatabase(this.file);
    fs.chmodSync(this.file, 0o600);
    migrate(this.db);
    this.q = prepareAll(this.db);
    this.inode = fs.statSync(this.file).ino;
  }

  close(): void {
    this.db.close();
  }

  // Runs change in one transaction. A change that throws, or a commit that fails, leaves
  // the store as it was; a full disk comes out as StoreFull.
  write<T>(change: () => T): T {
    this.begin();
    try {
      const result = change();
      this.commit();
      return result;
    } catch (err) {
      throw this.rollBack(err);
    }
  }

  // write() for a long change that yields between its steps, so the event loop goes on
  // answering (health) meanwhile. Nothing else may write until it is done.
  async writeInSteps(steps: Iterable<void>): Promise<void> {
    this.begin();
    try {
      for (const _ of steps) await new Promise((resolve) => setImmediate(resolve));
      this.commit();
    } catch (err) {
      throw this.rollBack(err);
    }
  }

  private begin(): void {
    try {
      this.healIfMoved();
      this.q.begin.run();
    } catch (err) {
      throw isDiskFull(err) ? new StoreFull() : err;
    }
  }

  private commit(): void {
    this.q.commit.run();
    this.cache.clear();
    this.announce();
  }

  // What is remembered of the store goes with the change; the error to throw.
  private rollBack(err: unknown): unknown {
    this.forget();
    this.pending = [];
    this.senderCounts.clear();
    if (this.db.isTransaction) this.q.rollback.run();
    return isDiskFull(err) ? new StoreFull() : err;
  }

  // The data directory may be removed under a running server (a cleanup by hand, a
  // reset of the home directory): the open handle still holds everything, so it is
  // written out again where it belongs before the next change goes in.
  private healIfMoved(): void {
    const stat = fs.statSync(this.file, { throwIfNoEntry: false });
    if (stat !== undefined && stat.ino === this.inode) return;
    fs.mkdirSync(this.dataDir, { recursive: true, mode: 0o700 });
    const temp = `${this.file}.heal.tmp`;
    removeQuietly(temp);
    this.db.exec(`VACUUM INTO '${temp.replaceAll("'", "''")}'`);
    fs.chmodSync(temp, 0o600);
    // Closing checkpoints into the old file and removes its journal by name: do it before
    // the new file gets a journal of its own under that name.
    try {
      this.db.close();
    } catch {
      // the old file is gone anyway
    }
    removeQuietly(`${this.file}-wal`);
    removeQuietly(`${this.file}-shm`);
    fs.renameSync(temp, this.file);
    fsyncDirectory(this.dataDir);
    this.db = openDatabase(this.file);
    this.q = prepareAll(this.db);
    this.inode = fs.statSync(this.file).ino;
    this.forget();
    log('Dossier de données disparu : base de données réécrite à son emplacement');
    try {
      this.healed();
    } catch (err) {
      log(`Dossier de données rétabli en partie : ${(err as Error).message}`);
    }
  }

  // Told once the data directory has been made again, for what else lives in it.
  onHeal(listener: () => void): void {
    this.healed = listener;
  }

  // One listener, told after each commit; a listener's failure is not the write's.
  onCommit(listener: (changes: readonly Change[]) => void): void {
    this.listener = listener;
  }

  // A message whose public form changed outside the database (its transcription's progress).
  touched(id: string): void {
    this.cache.clear();
    this.pending.push({ kind: 'message', id });
    this.announce();
  }

  private announce(): void {
    const changes = this.pending;
    this.pending = [];
    if (changes.length === 0 || this.listener === null) return;
    try {
      this.listener(changes);
    } catch (err) {
      log(`Événements non envoyés : ${(err as Error).message}`);
    }
  }

  private forget(): void {
    this.cache.clear();
    this.devicesForgotten();
    this.channelList = null;
    this.webPushByDevice.clear();
  }

  private devicesForgotten(): void {
    this.devicesByHash.clear();
    this.mutes.clear();
  }

  // The value of build() until the next committed change.
  cached<T>(key: string, build: () => T): T {
    if (this.cache.has(key)) return this.cache.get(key) as T;
    const value = build();
    this.cache.set(key, value);
    return value;
  }

  // Devices

  devices(): PublicDeviceRow[] {
    return this.q.devices.all() as unknown as PublicDeviceRow[];
  }

  deviceById(id: string): PublicDeviceRow | undefined {
    return this.q.deviceById.get(id) as PublicDeviceRow | undefined;
  }

  // Devices seen since the last change of the devices are remembered by hash; such a change
  // (a revoke among them) forgets them all. Unknown hashes are never remembered, so no one can
  // fill this.
  deviceByTokenHash(hash: string): AuthRow | undefined {
    const known = this.devicesByHash.get(hash);
    if (known !== undefined) return known;
    const row = this.q.deviceByTokenHash.get(hash) as AuthRow | undefined;
    if (row !== undefined) this.devicesByHash.set(hash, row);
    return row;
  }

  insertDevice(d: NewDevice): void {
    this.devicesForgotten();
    this.q.insertDevice.run(d.id, d.name, d.platform, d.created_at, d.last_seen_at, d.revoked_at, d.token_hash, d.muted ? 1 : 0, d.muted_until, d.push_key);
    this.pending.push({ kind: 'device', reason: 'paired', id: d.id });
  }

  revokeDevice(id: string, now: string): boolean {
    this.devicesForgotten();
    this.webPushByDevice.delete(id);
    const changed = this.q.revokeDevice.run(now, id).changes;
    if (changed === 0) return false;
    this.q.deletePushTokens.run(id);
    this.q.deletePushRegistration.run(id);
    this.q.deleteDeviceWebPush.run(id);
    this.pending.push({ kind: 'device', reason: 'revoked', id });
    return true;
  }

  setPushTokens(deviceId: string, ptt: string | null, alert: string | null): void {
    this.q.setPushTokens.run(deviceId, ptt, alert);
  }

  setPushRegistration(deviceId: string, registrationId: string, secretHash: string): void {
    this.q.setPushRegistration.run(deviceId, registrationId, secretHash);
  }

  // Undefined for a revoked or unknown device.
  deviceMute(deviceId: string): MuteRow | undefined {
    const known = this.mutes.get(deviceId);
    if (known !== undefined) return known ?? undefined;
    const row = this.q.deviceMute.get(deviceId) as MuteRow | undefined;
    this.mutes.set(deviceId, row ?? null);
    return row;
  }

  setMute(deviceId: string, muted: boolean, mutedUntil: string | null): void {
    this.devicesForgotten();
    this.q.setMute.run(muted ? 1 : 0, mutedUntil, deviceId);
  }

  setSeen(deviceId: string, at: string): void {
    this.devicesForgotten();
    if (this.q.setSeen.run(at, deviceId).changes > 0) this.pending.push({ kind: 'device', reason: 'seen', id: deviceId });
  }

  // Channels

  channels(): readonly ChannelRow[] {
    if (this.channelList === null) {
      this.channelList = this.q.channels.all() as unknown as ChannelRow[];
      this.channelsById = new Map(this.channelList.map((c) => [c.id, c]));
    }
    return this.channelList;
  }

  firstChannel(): ChannelRow | undefined {
    return this.channels()[0];
  }

  channelById(id: string): ChannelRow | undefined {
    this.channels();
    return this.channelsById.get(id);
  }

  replaceChannels(channels: readonly ChannelRow[]): void {
    this.channelList = null;
    this.q.clearChannels.run();
    channels.forEach((c, position) => this.q.insertChannel.run(position, c.id, c.name, c.target));
    this.pending.push({ kind: 'channels' });
  }

  // Pairing codes

  pruneCodes(now: number): void {
    this.codesGone('expired', this.q.pruneCodes.all(now));
  }

  private codesGone(reason: 'used' | 'expired' | 'burnt', rows: unknown[]): void {
    for (const row of rows as { expires_at: number }[]) this.pending.push({ kind: 'code', reason, expiresAt: row.expires_at });
  }

  nextCodeExpiry(): number | null {
    return (this.q.nextCodeExpiry.get() as { at: number | null }).at;
  }

  codeByHash(codeHash: string): CodeRow | undefined {
    return this.q.codeByHash.get(codeHash) as CodeRow | undefined;
  }

  codeBySecret(secretHash: string): CodeRow | undefined {
    return this.q.codeBySecret.get(secretHash) as CodeRow | undefined;
  }

  deleteCode(codeHash: string): void {
    this.codesGone('used', this.q.deleteCode.all(codeHash));
  }

  insertCode(codeHash: string, secretHash: string, expiresAt: number): void {
    this.q.insertCode.run(codeHash, secretHash, expiresAt);
    this.pending.push({ kind: 'code', reason: 'issued', expiresAt });
  }

  clearCodes(): void {
    this.codesGone('burnt', this.q.clearCodes.all());
  }

  failedAttempts(): number {
    return (this.q.failedAttempts.get() as { failed_attempts: number }).failed_attempts;
  }

  setFailedAttempts(count: number): void {
    this.q.setFailedAttempts.run(count);
  }

  // Messages

  // The id of a message about to be stored: it names the key the message will have. Keys
  // follow one another in the order ids are made, so each is taken just before its insert.
  newMessageId(now = Date.now()): string {
    return messageId(this.takeKey(), now);
  }

  // A message whose id came from newMessageId gets the key its id names; any other (imported,
  // or written by hand) the next key.
  insertMessage(m: MessageRow, { imported = false } = {}): void {
    const named = imported ? null : keyInId(m.id);
    const seq = named !== null && named < this.nextKey ? named : this.takeKey();
    this.q.insertMessage.run(seq, m.id, m.direction, m.text, m.status, m.created_at, m.channel_id, m.device_id, m.has_audio ? 1 : 0);
    this.pending.push({ kind: 'message', id: m.id });
    const key = senderKey(m.channel_id, m.device_id);
    const count = this.senderCounts.get(key);
    if (count !== undefined) this.senderCounts.set(key, count + 1);
  }

  messageById(id: string): ListedMessageRow | undefined {
    return this.q.messageById.get(this.keyOf(id)) as ListedMessageRow | undefined;
  }

  messageWithOwner(id: string): (ListedMessageRow & { device_id: string | null }) | undefined {
    return this.q.messageWithOwner.get(this.keyOf(id)) as (ListedMessageRow & { device_id: string | null }) | undefined;
  }

  // The message when it belongs to that device's conversation.
  ownMessage(id: string, deviceId: string): ListedMessageRow | undefined {
    return this.q.ownMessage.get(this.keyOf(id), deviceId) as ListedMessageRow | undefined;
  }

  // Up to `limit` messages of one device (of one channel, when given) older than the message
  // `before`, newest first; undefined when `before` is none of the device's messages.
  deviceMessages(deviceId: string, { channelId, before, limit }: { channelId?: string; before?: string; limit: number }):
    (ListedMessageRow & { seq: number })[] | undefined {
    let from = Number.MAX_SAFE_INTEGER;
    if (before !== undefined) {
      const row = this.q.messageSeq.get(this.keyOf(before), deviceId) as { seq: number } | undefined;
      if (row === undefined) return undefined;
      from = row.seq;
    }
    const rows = channelId === undefined
      ? this.q.deviceMessages.all(deviceId, from, limit)
      : this.q.deviceChannelMessages.all(channelId, deviceId, from, limit);
    return rows as unknown as (ListedMessageRow & { seq: number })[];
  }

  // Keeps the newest `keep` messages of one sender in one channel, and lets `slack` more pile up
  // before the oldest go, all at once and back to `keep`: a prune at every insert would write the
  // oldest pages of the table and of each index with every message. Returns the ids of removed
  // messages that had audio, for their files to go too.
  pruneMessages(channelId: string | null, deviceId: string | null, keep: number, slack = 0): string[] {
    const key = senderKey(channelId, deviceId);
    const count = this.senderCounts.get(key) ?? (this.q.senderCount.get(deviceId, channelId) as { n: number }).n;
    if (count <= keep + slack) {
      this.senderCounts.set(key, count);
      return [];
    }
    this.senderCounts.set(key, keep);
    const removed = this.q.pruneOldest.all(deviceId, channelId, count - keep) as unknown as { id: string; has_audio: number }[];
    return removed.filter((r) => r.has_audio === 1).map((r) => r.id);
  }

  messageHasAudio(id: string): boolean {
    return this.q.messageHasAudio.get(this.keyOf(id)) !== undefined;
  }

  // The key of the message with that id; 0, which no message has, when there is none.
  private keyOf(id: string): number {
    const named = keyInId(id);
    if (named !== null && this.q.ownKey.get(named, id) !== undefined) return named;
    return (this.q.otherKey.get(id) as { seq: number } | undefined)?.seq ?? 0;
  }

  private takeKey(): number {
    if (this.nextKey === 0) this.nextKey = ((this.q.lastKey.get() as { seq: number | null }).seq ?? 0) + 1;
    return this.nextKey++;
  }

  // Turns

  insertTurn(messageId: string, channelId: string, bot: string): void {
    this.q.insertTurn.run(this.keyOf(messageId), messageId, channelId, bot);
  }

  nextTurns(): TurnRow[] {
    return this.q.nextTurns.all() as unknown as TurnRow[];
  }

  // The messages still queued for their turn.
  waitingMessageIds(): string[] {
    return (this.q.waitingMessageIds.all() as { message_id: string }[]).map((r) => r.message_id);
  }

  channelHasTurn(channelId: string): boolean {
    return this.q.channelHasTurn.get(channelId) !== undefined;
  }

  turn(messageId: string): TurnRow | undefined {
    return this.q.turnByMessage.get(this.keyOf(messageId)) as TurnRow | undefined;
  }

  startTurn(messageId: string): boolean {
    return this.q.startTurn.run(this.keyOf(messageId)).changes === 1;
  }

  requeueTurn(messageId: string): void {
    this.q.requeueTurn.run(this.keyOf(messageId));
  }

  startedTurns(): TurnRow[] {
    return this.q.startedTurns.all() as unknown as TurnRow[];
  }

  deleteTurn(messageId: string): boolean {
    return this.q.deleteTurn.run(this.keyOf(messageId)).changes === 1;
  }

  turnMessage(id: string): TurnMessageRow | undefined {
    return this.q.turnMessage.get(this.keyOf(id)) as TurnMessageRow | undefined;
  }

  setMessageStatus(id: string, status: string): void {
    if (this.q.setMessageStatus.run(status, this.keyOf(id)).changes > 0) this.pending.push({ kind: 'message', id });
  }

  setMessageText(id: string, text: string): void {
    if (this.q.setMessageText.run(text, this.keyOf(id)).changes > 0) this.pending.push({ kind: 'message', id });
  }

  // The note's text now holds what the transcriber heard: a retried turn does not hear it twice.
  setTranscript(id: string, text: string): void {
    if (this.q.setTranscript.run(text, this.keyOf(id)).changes > 0) this.pending.push({ kind: 'message', id });
  }

  failMessage(id: string, reason: string): void {
    if (this.q.failMessage.run(reason, this.keyOf(id)).changes > 0) this.pending.push({ kind: 'message', id });
  }

  // A failed message back in the queue, with the status it waits in; false when it had not failed
  // (a retry raced another).
  requeueMessage(id: string, status: string): boolean {
    if (this.q.requeueMessage.run(status, this.keyOf(id)).changes === 0) return false;
    this.pending.push({ kind: 'message', id });
    return true;
  }

  // Answers kept by cached() depend on bots.json too (who a message waits for).
  forgetAnswers(): void {
    this.cache.clear();
  }

  channelHistory(channelId: string, beforeSeq: number, limit: number): HistoryRow[] {
    if (limit === 0) return [];
    return this.q.channelHistory.all(channelId, beforeSeq, limit) as unknown as HistoryRow[];
  }

  pushTarget(deviceId: string): PushTargetRow | undefined {
    return this.q.pushTarget.get(deviceId) as PushTargetRow | undefined;
  }

  // Web Push

  webPushSubscriptions(deviceId: string): readonly WebPushSubscriptionRow[] {
    let rows = this.webPushByDevice.get(deviceId);
    if (rows === undefined) {
      rows = this.q.webPushSubscriptions.all(deviceId) as unknown as WebPushSubscriptionRow[];
      this.webPushByDevice.set(deviceId, rows);
    }
    return rows;
  }

  // Keeps the device's `keep` newest subscriptions, this one among them.
  putWebPushSubscription(deviceId: string, s: WebPushSubscriptionRow, keep: number): void {
    // The endpoint may have been another device's.
    this.webPushByDevice.clear();
    this.q.deleteWebPushEndpoint.run(s.endpoint);
    this.q.insertWebPushSubscription.run(s.endpoint, deviceId, s.p256dh, s.auth);
    this.q.pruneWebPushSubscriptions.run(deviceId, keep);
  }

  deleteWebPushSubscription(deviceId: string, endpoint: string): boolean {
    this.webPushByDevice.delete(deviceId);
    return this.q.deleteWebPushSubscription.run(deviceId, endpoint).changes > 0;
  }

  // Subscriptions are bound to the key pair they were made for: a new pair makes them useless.
  clearWebPushSubscriptions(): number {
    this.webPushByDevice.clear();
    return Number(this.q.clearWebPush.run().changes);
  }

  // Meta

  meta(key: string): string | undefined {
    return (this.q.meta.get(key) as { value: string } | undefined)?.value;
  }

  setMeta(key: string, value: string): void {
    this.q.setMeta.run(key, value);
  }
}
