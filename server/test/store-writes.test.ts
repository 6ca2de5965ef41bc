import assert from 'node:assert/strict';
import path from 'node:path';
import { DatabaseSync } from 'node:sqlite';
import test from 'node:test';
import { MESSAGES_KEPT_PER_SENDER as KEPT, PRUNE_BATCH as BATCH } from '../src/messages.ts';
import { migrate } from '../src/schema.ts';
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

test('a sender’s newest messages are never pruned, and it never holds more than the limit and its batch', (t) => {
  const dataDir = makeDataDir();
  const store = new Store(dataDir);
  t.after(() => store.close());
  const db = new DatabaseSync(path.join(dataDir, DB_FILE), { readOnly: true });
  t.after(() => db.close());
  const range = db.prepare("SELECT count(*) AS n, min(id) AS oldest FROM messages WHERE channel_id = 'c1' AND device_id = 'd1'");
  const id = (i: number) => `m${String(i).padStart(5, '0')}`;
  let sent = 0;
  let pruned = 0;
  // Ones and pairs (a text and its echo) in a write, as the server stores them.
  while (sent < 2 * KEPT + 3 * BATCH) {
    const batch = sent % 3 === 0 ? 2 : 1;
    store.write(() => {
      for (let i = 0; i < batch; i++) store.insertMessage(message(id(sent++)));
      store.pruneMessages('c1', 'd1', KEPT, BATCH);
    });
    const { n, oldest } = range.get() as { n: number; oldest: string };
    assert.ok(n >= Math.min(sent, KEPT) && n <= KEPT + BATCH, `${n} kept of ${sent}`);
    // What is kept is always the newest ones, with none missing in between.
    assert.equal(oldest, id(sent - n));
    if (n === KEPT && sent > KEPT) pruned++;
  }
  assert.ok(pruned >= 2, `${pruned} prunes`);
});

test('rows kept between requests follow their own changes, and a rollback takes back what was read inside it', (t) => {
  const dataDir = makeDataDir();
  const store = new Store(dataDir);
  t.after(() => store.close());
  const device = (id: string, hash: string) => ({
    id, name: id, platform: 'ios', created_at: '2027-01-01T00:00:00.000Z', last_seen_at: null, revoked_at: null,
    token_hash: hash, muted: false, muted_until: null, push_key: null,
  });
  const push = (endpoint: string) => ({ endpoint, p256dh: 'clé', auth: 'secret' });
  store.write(() => {
    store.replaceChannels([{ id: 'c1', name: 'Lead', target: 'lead' }]);
    store.insertDevice(device('d1', 'h1'));
    store.putWebPushSubscription('d1', push('https://push.example/1'), 5);
  });
  // Read once, so that each is kept.
  assert.equal(store.firstChannel()?.name, 'Lead');
  assert.equal(store.deviceByTokenHash('h1')?.id, 'd1');
  assert.equal(store.deviceMute('d1')?.muted, 0);
  assert.equal(store.webPushSubscriptions('d1').length, 1);

  // A message stored changes none of them; their own changes show at once, in the write too.
  store.write(() => store.insertMessage(message('m1')));
  store.write(() => {
    store.replaceChannels([{ id: 'c2', name: 'Autre', target: 'autre' }]);
    assert.equal(store.firstChannel()?.name, 'Autre');
    store.setMute('d1', true, null);
    store.putWebPushSubscription('d1', push('https://push.example/2'), 5);
  });
  assert.deepEqual([store.firstChannel()?.id, store.channelById('c1'), store.channelById('c2')?.name], ['c2', undefined, 'Autre']);
  assert.equal(store.deviceMute('d1')?.muted, 1);
  assert.equal(store.deviceByTokenHash('h1')?.muted, 1);
  assert.equal(store.webPushSubscriptions('d1').length, 2);

  // What a change read of its own writes goes with it when it is rolled back.
  assert.throws(() => store.write(() => {
    store.replaceChannels([]);
    store.revokeDevice('d1', '2027-01-02T00:00:00.000Z');
    store.clearWebPushSubscriptions();
    assert.equal(store.firstChannel(), undefined);
    assert.equal(store.deviceByTokenHash('h1'), undefined);
    assert.equal(store.deviceMute('d1'), undefined);
    assert.equal(store.webPushSubscriptions('d1').length, 0);
    throw new Error('échec');
  }), /échec/);
  assert.equal(store.firstChannel()?.id, 'c2');
  assert.equal(store.deviceByTokenHash('h1')?.id, 'd1');
  assert.equal(store.deviceMute('d1')?.muted, 1);
  assert.equal(store.webPushSubscriptions('d1').length, 2);

  store.write(() => store.revokeDevice('d1', '2027-01-02T00:00:00.000Z'));
  assert.equal(store.deviceByTokenHash('h1'), undefined);
  assert.equal(store.deviceMute('d1'), undefined);
  assert.equal(store.webPushSubscriptions('d1').length, 0);
});

function query(dataDir: string, sql: string): any[] {
  const db = new DatabaseSync(path.join(dataDir, DB_FILE), { readOnly: true });
  try {
    return db.prepare(sql).all().map((r) => ({ ...r }));
  } finally {
    db.close();
  }
}

test('message keys keep their order across a restart and a prune, with no counter row written', (t) => {
  const dataDir = makeDataDir();
  let store = new Store(dataDir);
  t.after(() => store.close());
  store.write(() => { for (const id of ['m1', 'm2', 'm3']) store.insertMessage(message(id)); });
  store.write(() => { store.insertMessage(message('m4')); store.pruneMessages('c1', 'd1', 1); });
  store.close();
  store = new Store(dataDir);
  store.write(() => store.insertMessage(message('m5')));
  assert.deepEqual(query(dataDir, 'SELECT id FROM messages ORDER BY seq').map((r) => r.id), ['m4', 'm5']);
  assert.deepEqual(query(dataDir, 'SELECT * FROM sqlite_sequence'), []);
  assert.deepEqual(query(dataDir, 'PRAGMA integrity_check'), [{ integrity_check: 'ok' }]);
});

// Ids name their row's key, so only the ids that do not (imported ones, and those of stores made
// before) are in an index: each kind must still be found, and stay unique.
test('a store of the version before keeps its messages, ids and waiting turns; new ids are found by their key', (t) => {
  const dataDir = makeDataDir();
  const old = new DatabaseSync(path.join(dataDir, DB_FILE));
  old.exec('PRAGMA foreign_keys = ON');
  migrate(old, 7);
  const insert = old.prepare(`INSERT INTO messages (id, direction, text, status, created_at, channel_id, device_id) VALUES (?, 'to_lead', ?, ?, '2026-01-01T00:00:00.000Z', 'c1', 'd1')`);
  const v7 = ['0190a5b1-0000-7aaa-8bbb-000000000001', '0190a5b1-0000-7aaa-8bbb-0000000000ff', 'importé-1'];
  insert.run(v7[0]!, 'un', 'delivered');
  insert.run(v7[1]!, 'deux', 'queued');
  insert.run(v7[2]!, 'trois', 'delivered');
  old.prepare("INSERT INTO turns (message_id, channel_id, bot) VALUES (?, 'c1', 'lead')").run(v7[1]!);
  old.close();

  const store = new Store(dataDir);
  t.after(() => store.close());
  assert.deepEqual(v7.map((id) => store.messageById(id)?.text), ['un', 'deux', 'trois']);
  assert.equal(store.messageById(v7[1]!)?.turn_bot, 'lead');
  assert.deepEqual(store.waitingMessageIds(), [v7[1]]);

  const id = store.newMessageId();
  store.write(() => store.insertMessage({ ...message(id), text: 'quatre' }));
  assert.match(id, /^[0-9a-f]{8}-[0-9a-f]{4}-8[0-9a-f]{3}-[89ab][0-9a-f]{3}-000000000004$/);
  assert.equal(store.messageById(id)?.text, 'quatre');
  // The same key with another id is no message.
  assert.equal(store.messageById(`${id.slice(0, 9)}ffff${id.slice(13)}`), undefined);
  assert.deepEqual(store.deviceMessages('d1', { before: id, limit: 10 })?.map((m) => m.text), ['trois', 'deux', 'un']);

  // Pruning a message takes its turn with it; an id imported twice is still refused.
  store.write(() => store.pruneMessages('c1', 'd1', 2));
  assert.deepEqual(store.waitingMessageIds(), []);
  assert.throws(() => store.write(() => store.insertMessage(message(v7[2]!), { imported: true })), /UNIQUE/);
  assert.deepEqual(query(dataDir, 'SELECT id FROM messages ORDER BY seq').map((r) => r.id), [v7[2], id]);
  assert.deepEqual(query(dataDir, "SELECT name FROM sqlite_schema WHERE type = 'index' AND tbl_name = 'messages' ORDER BY name").map((r) => r.name),
    ['messages_by_channel', 'messages_by_device', 'messages_by_other_id']);
  assert.deepEqual(query(dataDir, 'PRAGMA foreign_key_check'), []);
  assert.deepEqual(query(dataDir, 'PRAGMA integrity_check'), [{ integrity_check: 'ok' }]);
});
