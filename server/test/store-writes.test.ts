import assert from 'node:assert/strict';
import path from 'node:path';
import { DatabaseSync } from 'node:sqlite';
import test from 'node:test';
import { MIGRATIONS, SCHEMA_VERSION } from '../src/schema.ts';
import { DB_FILE, Store, type MessageRow } from '../src/store.ts';
import { makeDataDir } from '../test-support/harness.ts';

const message = (id: string, channel: string | null = 'c1', device: string | null = 'd1'): MessageRow => ({
  id, direction: 'to_lead', text: id, status: 'queued', created_at: new Date().toISOString(), channel_id: channel, device_id: device, has_audio: false,
});

test('a store of the previous version keeps its messages, their seq and their turns once its messages table is rebuilt', (t) => {
  const dataDir = makeDataDir();
  const db = new DatabaseSync(path.join(dataDir, DB_FILE));
  db.exec('PRAGMA foreign_keys = ON');
  for (const [i, sql] of MIGRATIONS.slice(0, SCHEMA_VERSION - 1).entries()) db.exec(`${sql}; PRAGMA user_version = ${i + 1}`);
  db.exec("INSERT INTO channels (position, id, name, target) VALUES (0, 'c1', 'Lead', 'lead')");
  const insert = db.prepare("INSERT INTO messages (seq, id, direction, text, status, created_at, channel_id, device_id, has_audio, error) VALUES (?, ?, 'to_lead', ?, ?, '2026-01-01T00:00:00.000Z', 'c1', 'd1', ?, ?)");
  insert.run(3, 'old', 'ancien', 'failed', 1, 'raison');
  insert.run(7, 'waiting', 'en attente', 'queued', 0, null);
  db.exec("INSERT INTO turns (message_id, channel_id, bot) VALUES ('waiting', 'c1', 'lead')");
  db.close();

  const store = new Store(dataDir);
  t.after(() => store.close());
  const rows = query(dataDir, 'SELECT seq, id, status, has_audio, error FROM messages ORDER BY seq');
  assert.deepEqual(rows, [
    { seq: 3, id: 'old', status: 'failed', has_audio: 1, error: 'raison' },
    { seq: 7, id: 'waiting', status: 'queued', has_audio: 0, error: null },
  ]);
  assert.deepEqual(store.nextTurns().map((turn) => turn.message_id), ['waiting']);
  store.write(() => store.insertMessage(message('new')));
  assert.equal(query(dataDir, "SELECT seq FROM messages WHERE id = 'new'")[0].seq, 8);
  // The turn still belongs to its message: pruning the message ends it.
  store.write(() => store.pruneMessages('c1', 'd1', 1));
  assert.deepEqual(store.nextTurns(), []);
});

test('a change rolled back leaves the sender’s count as it was: the next prune takes the oldest alone', (t) => {
  const dataDir = makeDataDir();
  const store = new Store(dataDir);
  t.after(() => store.close());
  const keep = 3;
  for (const id of ['m1', 'm2', 'm3']) store.write(() => { store.insertMessage(message(id)); store.pruneMessages('c1', 'd1', keep); });
  assert.throws(() => store.write(() => {
    store.insertMessage(message('lost-1'));
    store.insertMessage(message('lost-2'));
    throw new Error('échec');
  }), /échec/);
  // Another sender and the conversation without a channel count apart.
  store.write(() => { store.insertMessage(message('other', 'c1', 'd2')); store.insertMessage(message('nochannel', null, 'd1')); });
  store.write(() => { store.insertMessage(message('m4')); store.pruneMessages('c1', 'd1', keep); });
  assert.deepEqual(query(dataDir, 'SELECT id FROM messages ORDER BY seq').map((r) => r.id), ['m2', 'm3', 'other', 'nochannel', 'm4']);
});

function query(dataDir: string, sql: string): any[] {
  const db = new DatabaseSync(path.join(dataDir, DB_FILE), { readOnly: true });
  try {
    return db.prepare(sql).all().map((r) => ({ ...r }));
  } finally {
    db.close();
  }
}
