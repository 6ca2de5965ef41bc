import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import test from 'node:test';
import { openDb, pairDevice, PAUSED_LEAD, query, startServer, writeBots } from '../test-support/harness.ts';

const KEPT = 1_000;
// How many more a sender may hold before its oldest go, back to KEPT.
const BATCH = 100;
const LISTED = 500;

test('a text or a recording over its limit is refused with 413 naming the limit', async (t) => {
  const server = await startServer(t);
  writeBots(server.dataDir, [PAUSED_LEAD]);
  await server.control('PUT', '/internal/channels', { channels: [{ name: 'Lead', target: 'lead' }] });
  const { token } = await pairDevice(server);
  const cases: { body: Record<string, string>; status: number; message?: string }[] = [
    { body: { text: 'é'.repeat(20_000) }, status: 201 },
    // Characters, not UTF-16 units: 20 000 emoji are 40 000 units.
    { body: { text: '🎙'.repeat(20_000) }, status: 201 },
    { body: { text: 'a'.repeat(20_001) }, status: 413, message: 'Le texte dépasse 20 000 caractères.' },
    { body: { text: '🎙'.repeat(20_001) }, status: 413, message: 'Le texte dépasse 20 000 caractères.' },
    { body: { audioBase64: Buffer.alloc(3_000_000, 1).toString('base64') }, status: 201 },
    { body: { audioBase64: Buffer.alloc(3_000_001, 1).toString('base64') }, status: 413, message: 'L’enregistrement audio dépasse 3 Mo.' },
    { body: { text: 'a', audioBase64: Buffer.alloc(3_000_002, 1).toString('base64') }, status: 413, message: 'L’enregistrement audio dépasse 3 Mo.' },
  ];
  for (const { body, status, message } of cases) {
    const res = await server.device(token, 'POST', '/v1/messages', body);
    assert.equal(res.status, status, `${Object.keys(body)} ${res.text.slice(0, 100)}`);
    if (message) assert.equal(res.body.error.message, message);
  }
  assert.equal(query(server.dataDir, 'SELECT count(*) AS n FROM messages')[0].n, 3);
  assert.equal(fs.readdirSync(path.join(server.dataDir, 'audio')).length, 1, 'no file kept for a refused recording');
});

// Fills one sender's conversation up to the limit and its batch straight in the database, some
// with audio on either side of what the next prune removes.
const WITH_AUDIO = [0, 1, BATCH, BATCH + 1];
async function serverWithFullSender(t: test.TestContext) {
  const first = await startServer(t);
  writeBots(first.dataDir, [PAUSED_LEAD]);
  const [channel] = (await first.control('PUT', '/internal/channels', { channels: [{ name: 'Lead', target: 'lead' }] })).body.channels;
  const full = await pairDevice(first);
  const other = await pairDevice(first);
  const mine = await first.device(other.token, 'POST', '/v1/messages', { text: 'de l’autre' });
  await first.stop();

  const db = openDb(first.dataDir, { readOnly: false });
  const insert = db.prepare(
    "INSERT INTO messages (id, direction, text, status, created_at, channel_id, device_id, has_audio) VALUES (?, 'to_lead', ?, 'queued', ?, ?, ?, ?)",
  );
  db.exec('BEGIN');
  for (let i = 0; i < KEPT + BATCH; i++) insert.run(`old-${i}`, `ancien ${i}`, new Date().toISOString(), channel.id, full.deviceId, WITH_AUDIO.includes(i) ? 1 : 0);
  db.exec('COMMIT');
  db.close();
  fs.mkdirSync(path.join(first.dataDir, 'audio'), { recursive: true });
  for (const i of WITH_AUDIO) fs.writeFileSync(path.join(first.dataDir, 'audio', `old-${i}.bin`), 'a');

  const server = await startServer(t, { dataDir: first.dataDir });
  return { server, channel, full, other, otherMessage: mine.body.id as string };
}

test('a sender keeps its newest messages per channel; past the batch the oldest go with their audio', async (t) => {
  const { server, channel, full, otherMessage } = await serverWithFullSender(t);
  const audio = path.join(server.dataDir, 'audio');
  const kept = () => query(server.dataDir, 'SELECT id FROM messages WHERE channel_id = ? AND device_id = ? ORDER BY seq', channel.id, full.deviceId);

  // One past the batch: back to exactly the limit, the newest kept.
  assert.equal((await server.device(full.token, 'POST', '/v1/messages', { text: 'nouveau 1' })).status, 201);
  assert.equal(kept().length, KEPT);
  assert.equal(kept()[0].id, `old-${BATCH + 1}`);
  assert.deepEqual(fs.readdirSync(audio).sort(), [`old-${BATCH + 1}.bin`], 'the audio of pruned messages is removed');
  // Under limit + batch nothing goes.
  assert.equal((await server.device(full.token, 'POST', '/v1/messages', { text: 'nouveau 2' })).status, 201);
  assert.equal(kept().length, KEPT + 1);
  assert.equal(query(server.dataDir, 'SELECT count(*) AS n FROM messages WHERE id = ?', otherMessage)[0].n, 1, 'other senders are untouched');

  // Without a channel the sender has a conversation of its own, with its own count.
  await server.control('PUT', '/internal/channels', { channels: [] });
  assert.equal((await server.device(full.token, 'POST', '/v1/messages', { text: 'sans canal' })).status, 201);
  assert.equal(query(server.dataDir, 'SELECT count(*) AS n FROM messages WHERE device_id = ?', full.deviceId)[0].n, KEPT + 2);

  // The list is the most recent ones, oldest first.
  const listed = (await server.device(full.token, 'GET', '/v1/messages')).body.messages;
  assert.equal(listed.length, LISTED);
  assert.deepEqual(listed.slice(-3).map((m: any) => m.text), ['nouveau 1', 'nouveau 2', 'sans canal']);
  assert.equal(listed[0].text, `ancien ${KEPT + BATCH - (LISTED - 3)}`);
});

test('a device at its limits that keeps posting cannot hold up a revoke, a pairing or a channel save', async (t) => {
  const { server, full, other } = await serverWithFullSender(t);
  const big = Buffer.alloc(2_900_000, 7).toString('base64');
  const over = 'a'.repeat(20_001);
  let running = true;
  const statuses = new Map<number, number>();
  let revoked = false;
  const flood = async (body: Record<string, string>) => {
    while (running) {
      let status: number;
      try {
        status = (await server.device(full.token, 'POST', '/v1/messages', body)).status;
      } catch (err) {
        // Refused before its body was read, a large upload sees the connection close under it.
        if (!revoked) throw err;
        return;
      }
      statuses.set(status, (statuses.get(status) ?? 0) + 1);
      if (status === 401) return;
    }
  };
  const floods = [flood({ audioBase64: big }), flood({ text: 'encore' }), flood({ text: over }), flood({ text: 'et encore' })];
  await new Promise((resolve) => setImmediate(resolve));

  const code = await server.control('POST', '/internal/pairing-code');
  assert.equal(code.status, 200);
  const paired = await server.request({ method: 'POST', path: '/v1/pair', body: { name: 'Nouveau', platform: 'ios', code: code.body.code } });
  assert.equal(paired.status, 200);
  assert.equal((await server.control('PUT', '/internal/channels', { channels: [{ name: 'Lead', target: 'lead' }, { name: 'B', target: 'b' }] })).status, 200);
  revoked = true;
  assert.equal((await server.control('POST', `/internal/devices/${full.deviceId}/revoke`)).status, 200);
  await Promise.all(floods);
  running = false;

  assert.ok((statuses.get(201) ?? 0) > 0 && (statuses.get(413) ?? 0) > 0, JSON.stringify([...statuses]));
  assert.deepEqual([...statuses.keys()].filter((s) => ![201, 401, 413].includes(s)), []);
  assert.equal((await server.device(full.token, 'GET', '/v1/me')).status, 401);
  assert.equal((await server.device(other.token, 'GET', '/v1/me')).status, 200);
  const counts = query(server.dataDir, 'SELECT channel_id, count(*) AS n FROM messages WHERE device_id = ? GROUP BY channel_id', full.deviceId);
  for (const { n } of counts) assert.ok(n <= KEPT + BATCH, `${n} kept`);
});
