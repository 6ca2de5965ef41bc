import type { DatabaseSync } from 'node:sqlite';

// Applied in order, each in its own transaction with the version it brings
// (PRAGMA user_version), so a crash mid-way leaves a database at a known version.
type Migration = string | ((db: DatabaseSync) => void);

const MIGRATIONS: readonly Migration[] = [
  `
  CREATE TABLE devices (
    seq INTEGER PRIMARY KEY,
    id TEXT NOT NULL UNIQUE,
    name TEXT NOT NULL,
    platform TEXT NOT NULL,
    created_at TEXT NOT NULL,
    last_seen_at TEXT,
    revoked_at TEXT,
    token_hash TEXT UNIQUE,
    muted INTEGER NOT NULL DEFAULT 0,
    muted_until TEXT,
    push_key TEXT
  ) STRICT;
  CREATE TABLE push_tokens (
    device_id TEXT PRIMARY KEY REFERENCES devices (id),
    ptt TEXT,
    alert TEXT
  ) STRICT;
  CREATE TABLE push_registrations (
    device_id TEXT PRIMARY KEY REFERENCES devices (id),
    registration_id TEXT NOT NULL,
    secret_hash TEXT NOT NULL
  ) STRICT;
  CREATE TABLE channels (
    position INTEGER PRIMARY KEY,
    id TEXT NOT NULL UNIQUE,
    name TEXT NOT NULL,
    target TEXT NOT NULL
  ) STRICT;
  CREATE TABLE pairing_codes (
    code_hash TEXT PRIMARY KEY,
    secret_hash TEXT NOT NULL UNIQUE,
    expires_at INTEGER NOT NULL
  ) STRICT;
  CREATE TABLE pairing_state (
    id INTEGER PRIMARY KEY CHECK (id = 1),
    failed_attempts INTEGER NOT NULL
  ) STRICT;
  INSERT INTO pairing_state (id, failed_attempts) VALUES (1, 0);
  CREATE TABLE messages (
    seq INTEGER PRIMARY KEY AUTOINCREMENT,
    id TEXT NOT NULL UNIQUE,
    direction TEXT NOT NULL,
    text TEXT NOT NULL,
    status TEXT NOT NULL,
    created_at TEXT NOT NULL,
    channel_id TEXT,
    device_id TEXT,
    has_audio INTEGER NOT NULL DEFAULT 0
  ) STRICT;
  CREATE INDEX messages_by_sender ON messages (channel_id, device_id, seq);
  CREATE TABLE meta (
    key TEXT PRIMARY KEY,
    value TEXT NOT NULL
  ) STRICT;
  `,
  // Turns: one row per user message waiting for its bot, removed in the transaction that stores
  // the answer (or the failure), so a restart finds exactly the turns still owed. Messages that
  // an earlier version left queued in a channel become turns.
  `
  CREATE TABLE turns (
    seq INTEGER PRIMARY KEY AUTOINCREMENT,
    message_id TEXT NOT NULL UNIQUE REFERENCES messages (id) ON DELETE CASCADE,
    channel_id TEXT NOT NULL,
    bot TEXT NOT NULL,
    started INTEGER NOT NULL DEFAULT 0,
    attempts INTEGER NOT NULL DEFAULT 0
  ) STRICT;
  CREATE INDEX turns_by_channel ON turns (channel_id, seq);
  CREATE INDEX messages_by_channel ON messages (channel_id, seq);
  INSERT INTO turns (message_id, channel_id, bot)
    SELECT m.id, m.channel_id, c.target FROM messages m JOIN channels c ON c.id = m.channel_id
    WHERE m.status = 'queued' AND m.direction <> 'to_ulmarin' ORDER BY m.seq;
  `,
  // Web Push subscriptions of the browsers a device runs in. One endpoint is one browser's
  // subscription, so it belongs to one device at a time; seq orders a device's own for the cap.
  `
  CREATE TABLE web_push_subscriptions (
    seq INTEGER PRIMARY KEY AUTOINCREMENT,
    endpoint TEXT NOT NULL UNIQUE,
    device_id TEXT NOT NULL REFERENCES devices (id),
    p256dh TEXT NOT NULL,
    auth TEXT NOT NULL
  ) STRICT;
  CREATE INDEX web_push_by_device ON web_push_subscriptions (device_id, seq);
  `,
  // Each device lists its own conversation, across channels.
  `
  CREATE INDEX messages_by_device ON messages (device_id, seq);
  `,
  // A failed user message keeps its reason, so that it can be shown and the turn run again;
  // a note whose transcript is in its text is not transcribed a second time when retried.
  `
  ALTER TABLE messages ADD COLUMN error TEXT;
  ALTER TABLE messages ADD COLUMN transcribed INTEGER NOT NULL DEFAULT 0;
  `,
  // Each message stored (and each one pruned) writes a page of every index: a sender's messages
  // in a channel are found through messages_by_device, which the listing needs anyway.
  `
  DROP INDEX messages_by_sender;
  `,
  // Messages and turns keep their order without AUTOINCREMENT: a new row's key is the largest
  // plus one, and neither the prune (the oldest) nor a finished turn ever matters to a key still
  // in use. AUTOINCREMENT wrote sqlite_sequence's page with every insert. The tables' b-trees are
  // the same without it, so only the text of their schema changes (SQLite's way for a change
  // that leaves the file's content as it is), instead of rebuilding tables of any size.
  (db) => {
    // Node before 24.12 has no defensive mode to lift (nor sets it).
    const defensive = typeof db.enableDefensive === 'function';
    if (defensive) db.enableDefensive(false);
    try {
      const { schema_version } = db.prepare('PRAGMA schema_version').get() as { schema_version: number };
      db.exec('PRAGMA writable_schema = ON');
      const changed = db.prepare(`UPDATE sqlite_schema SET sql = replace(sql, 'seq INTEGER PRIMARY KEY AUTOINCREMENT,', 'seq INTEGER PRIMARY KEY,')
        WHERE type = 'table' AND name IN ('messages', 'turns')`).run().changes;
      if (changed !== 2) throw new Error(`schéma inattendu (${changed} tables)`);
      db.exec(`PRAGMA schema_version = ${schema_version + 1}`);
      db.exec('PRAGMA writable_schema = RESET');
      db.exec("DELETE FROM sqlite_sequence WHERE name IN ('messages', 'turns')");
    } finally {
      db.exec('PRAGMA writable_schema = OFF');
      if (defensive) db.enableDefensive(true);
    }
  },
  // A message's id names its key (see messageId), so the ids need no index of their own, which
  // every message stored and pruned wrote to: only the ids that do not end with their row's key
  // (imported, or made before) are indexed, and still unique. The UNIQUE of messages.id is part
  // of the table, so messages is made again, and turns with it: a turn now refers to its
  // message by key. Foreign keys are off while migrating (see migrate).
  `
  CREATE TABLE messages_keyed (
    seq INTEGER PRIMARY KEY,
    id TEXT NOT NULL,
    direction TEXT NOT NULL,
    text TEXT NOT NULL,
    status TEXT NOT NULL,
    created_at TEXT NOT NULL,
    channel_id TEXT,
    device_id TEXT,
    has_audio INTEGER NOT NULL DEFAULT 0,
    error TEXT,
    transcribed INTEGER NOT NULL DEFAULT 0
  ) STRICT;
  INSERT INTO messages_keyed (seq, id, direction, text, status, created_at, channel_id, device_id, has_audio, error, transcribed)
    SELECT seq, id, direction, text, status, created_at, channel_id, device_id, has_audio, error, transcribed FROM messages ORDER BY seq;
  CREATE TABLE turns_keyed (
    seq INTEGER PRIMARY KEY,
    message_seq INTEGER NOT NULL UNIQUE REFERENCES messages (seq) ON DELETE CASCADE,
    message_id TEXT NOT NULL,
    channel_id TEXT NOT NULL,
    bot TEXT NOT NULL,
    started INTEGER NOT NULL DEFAULT 0,
    attempts INTEGER NOT NULL DEFAULT 0
  ) STRICT;
  INSERT INTO turns_keyed (seq, message_seq, message_id, channel_id, bot, started, attempts)
    SELECT t.seq, m.seq, t.message_id, t.channel_id, t.bot, t.started, t.attempts FROM turns t JOIN messages m ON m.id = t.message_id ORDER BY t.seq;
  DROP TABLE turns;
  DROP TABLE messages;
  ALTER TABLE messages_keyed RENAME TO messages;
  ALTER TABLE turns_keyed RENAME TO turns;
  CREATE INDEX messages_by_channel ON messages (channel_id, seq);
  CREATE INDEX messages_by_device ON messages (device_id, seq);
  CREATE UNIQUE INDEX messages_by_other_id ON messages (id) WHERE substr(id, -12) <> printf('%012x', seq);
  CREATE INDEX turns_by_channel ON turns (channel_id, seq);
  `,
];

export const SCHEMA_VERSION = MIGRATIONS.length;

export class SchemaTooNew extends Error {
  readonly found: number;
  readonly known: number;
  constructor(found: number, known: number) {
    super(`version ${found} > ${known}`);
    this.found = found;
    this.known = known;
  }
}

// Read before anything else touches the file: a store of a newer version is never written to.
export function checkVersion(db: DatabaseSync): void {
  const { user_version } = db.prepare('PRAGMA user_version').get() as { user_version: number };
  if (user_version > SCHEMA_VERSION) throw new SchemaTooNew(user_version, SCHEMA_VERSION);
}

// Foreign keys are off while migrating, as SQLite's way of remaking a table needs (dropping a
// table that others refer to would cascade), and checked before each version is committed.
export function migrate(db: DatabaseSync, target = SCHEMA_VERSION): void {
  const row = db.prepare('PRAGMA user_version').get() as { user_version: number };
  const current = row.user_version;
  if (current > SCHEMA_VERSION) throw new SchemaTooNew(current, SCHEMA_VERSION);
  if (current >= target) return;
  const { foreign_keys } = db.prepare('PRAGMA foreign_keys').get() as { foreign_keys: number };
  db.exec('PRAGMA foreign_keys = OFF');
  try {
    for (let version = current; version < target; version++) {
      db.exec('BEGIN IMMEDIATE');
      try {
        const migration = MIGRATIONS[version]!;
        if (typeof migration === 'string') db.exec(migration);
        else migration(db);
        const broken = db.prepare('PRAGMA foreign_key_check').all();
        if (broken.length > 0) throw new Error(`clés étrangères rompues (${JSON.stringify(broken[0])})`);
        db.exec(`PRAGMA user_version = ${version + 1}`);
        db.exec('COMMIT');
      } catch (err) {
        db.exec('ROLLBACK');
        throw err;
      }
    }
  } finally {
    db.exec(`PRAGMA foreign_keys = ${foreign_keys ? 'ON' : 'OFF'}`);
  }
}
