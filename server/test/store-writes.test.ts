import assert from 'node:assert/strict';
import path from 'node:path';
import { DatabaseSync } from 'node:sqlite';
import test from 'node:test';
import { DB_FILE, Store, type MessageRow } from '../src/store.ts';
import { makeDataDir } from '../test-support/harness.ts';

const message = (id: string, channel: string | null = 'c1', device: string | null = 'd1'): MessageRow => ({
  id, direction: 'to_lead', text: id, status: 'queued', created_at: new Date().toISOString(), channel_id: channel, device_id: device, has_audio: false,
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
