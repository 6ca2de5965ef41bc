import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import os from 'node:os';
import test from 'node:test';
import { openDb, pairDevice, query, startServer, storeBytes, type ServerProcess } from '../test-support/harness.ts';

const hashOf = (text: string) => crypto.createHash('sha256').update(text).digest('hex');
const INVALID = 'Code d’appairage invalide ou expiré.';

async function issue(server: ServerProcess): Promise<{ code: string; secret: string | undefined }> {
  const res = await server.control('POST', '/internal/pairing-code');
  assert.equal(res.status, 200);
  return { code: res.body.code, secret: res.body.url ? new URL(res.body.url).searchParams.get('s')! : undefined };
}

function pair(server: ServerProcess, credentials: Record<string, unknown>, { name = 'iPhone', platform = 'ios' } = {}) {
  return server.request({ method: 'POST', path: '/v1/pair', body: { name, platform, ...credentials } });
}

const WITH_LINK = { PARVOX_PUBLIC_URL: 'https://mac.example.ts.net:8443' };

test('a code pairs one device; its token works until the device is revoked', async (t) => {
  const server = await startServer(t, { env: WITH_LINK });
  const { code, secret } = await issue(server);

  const res = await pair(server, { code: code.toLowerCase() }, { name: 'iPhone de Zoé', platform: 'ios' });
  assert.equal(res.status, 200, res.text);
  assert.deepEqual(Object.keys(res.body).sort(), ['deviceId', 'macName', 'token']);
  assert.equal(res.body.macName, os.hostname());
  assert.match(res.body.token, /^[A-Za-z0-9_-]{43}$/);
  const { deviceId, token } = res.body;

  // Single use: neither the code nor the secret that came with it pairs again.
  for (const again of [{ code }, { secret }]) {
    const second = await pair(server, again);
    assert.equal(second.status, 403, JSON.stringify(again));
    assert.equal(second.body.error.message, INVALID);
  }

  const [device] = (await server.control('GET', '/internal/devices')).body.devices;
  assert.equal(device.id, deviceId);
  assert.equal(device.name, 'iPhone de Zoé');
  assert.equal((await server.device(token, 'GET', '/v1/me')).status, 200);

  // Only the hash of the token is kept, and nothing of the code or the secret.
  const stored = storeBytes(server.dataDir);
  for (const secretText of [token, code, secret!]) assert.ok(!stored.includes(secretText));

  assert.equal((await server.control('POST', `/internal/devices/${deviceId}/revoke`)).status, 200);
  for (const [method, path] of [
    ['GET', '/v1/me'],
    ['GET', '/v1/messages'],
    ['POST', '/v1/seen'],
  ] as const) {
    const refused = await server.device(token, method, path, method === 'POST' ? {} : undefined);
    assert.equal(refused.status, 401, path);
    assert.equal(refused.body.error.message, 'Appareil non autorisé.');
  }
});

test('a revoke erases the device’s token hash and push secrets but keeps it listed', async (t) => {
  const server = await startServer(t, { env: { PARVOX_PUSH_URL: 'https://push.example/relay' } });
  const gone = await pairDevice(server);
  const kept = await pairDevice(server);
  for (const { token } of [gone, kept]) {
    await server.device(token, 'POST', '/v1/push-tokens', { pttToken: `ptt-${token}`, alertToken: 'alert' });
    await server.device(token, 'POST', '/v1/push-registration', { id: `reg-${token}`, secret: 'relais' });
  }
  assert.equal((await server.control('POST', `/internal/devices/${gone.deviceId}/revoke`)).status, 200);
  const firstDate = (await server.control('GET', '/internal/devices')).body.devices[0].revoked_at;

  const rows = query(server.dataDir, 'SELECT id, token_hash, push_key, revoked_at FROM devices ORDER BY seq');
  assert.deepEqual(rows.map((r) => [r.id, r.token_hash === null, r.push_key === null, r.revoked_at !== null]), [
    [gone.deviceId, true, true, true],
    [kept.deviceId, false, false, false],
  ]);
  for (const table of ['push_tokens', 'push_registrations']) {
    assert.deepEqual(query(server.dataDir, `SELECT device_id FROM ${table}`).map((r) => r.device_id), [kept.deviceId], table);
  }
  assert.equal((await server.control('POST', `/internal/devices/${gone.deviceId}/revoke`)).status, 200);
  assert.equal((await server.control('GET', '/internal/devices')).body.devices[0].revoked_at, firstDate);
  assert.equal((await server.device(kept.token, 'GET', '/v1/me')).status, 200);

  // Nor do they linger in freed space of the file once the journal is folded in.
  await server.stop();
  const bytes = storeBytes(server.dataDir);
  assert.ok(!bytes.includes(hashOf(gone.token)) && !bytes.includes(`ptt-${gone.token}`) && !bytes.includes(gone.push!.key));
  assert.ok(bytes.includes(hashOf(kept.token)));
});

test('a token is found by its hash through the index, among many devices', async (t) => {
  const first = await startServer(t);
  const mine = await pairDevice(first);
  await first.stop();

  const db = openDb(first.dataDir, { readOnly: false });
  const insert = db.prepare('INSERT INTO devices (id, name, platform, created_at, token_hash) VALUES (?, ?, ?, ?, ?)');
  db.exec('BEGIN');
  for (let i = 0; i < 20_000; i++) {
    insert.run(crypto.randomUUID(), `appareil ${i}`, 'ios', new Date().toISOString(), crypto.randomBytes(32).toString('hex'));
  }
  db.exec('COMMIT');
  const plan = db.prepare('EXPLAIN QUERY PLAN SELECT id, token_hash FROM devices WHERE token_hash = ? AND revoked_at IS NULL').all('x');
  db.close();
  assert.match(String(plan.map((p) => p.detail)), /USING INDEX/, 'looked up by index, not by a scan');

  const again = await startServer(t, { dataDir: first.dataDir });
  assert.equal((await again.device(mine.token, 'GET', '/v1/me')).status, 200);
  assert.equal((await again.device('x'.repeat(43), 'GET', '/v1/me')).status, 401);
});

test('the secret of the link pairs in place of the code and consumes it', async (t) => {
  const server = await startServer(t, { env: WITH_LINK });
  const first = await issue(server);
  const second = await issue(server);

  assert.equal((await pair(server, { secret: second.secret })).status, 200);
  assert.equal((await pair(server, { code: second.code })).status, 403);
  // Both credentials given must belong to the same code.
  assert.equal((await pair(server, { code: first.code, secret: second.secret })).status, 403);
  assert.equal((await pair(server, { code: first.code, secret: first.secret })).status, 200);
  assert.equal((await server.control('GET', '/internal/devices')).body.devices.length, 2);
});

test('a code no longer pairs once its lifetime is over', async (t) => {
  const server = await startServer(t, { env: { PARVOX_PAIRING_TTL_MS: '300' } });
  const before = Date.now();
  const res = await server.control('POST', '/internal/pairing-code');
  const after = Date.now();
  // The lifetime counts from when the server issued the code, somewhere between the two.
  const expires = Date.parse(res.body.expires);
  assert.ok(expires >= before + 300 && expires <= after + 300, `${expires - before} ms after the request`);
  // Waiting out the lifetime is the point here.
  await new Promise((resolve) => setTimeout(resolve, 400));
  const late = await pair(server, { code: res.body.code });
  assert.equal(late.status, 403);
  assert.equal(late.body.error.message, INVALID);
});

test('five wrong attempts burn every live code; a new code starts the count again', async (t) => {
  const cases = [
    { wrong: 4, pairs: true },
    { wrong: 5, pairs: false },
  ];
  for (const { wrong, pairs } of cases) {
    const server = await startServer(t, { env: WITH_LINK });
    const a = await issue(server);
    const b = await issue(server);
    for (let i = 0; i < wrong; i++) {
      const guess = i % 2 ? { code: 'ZZZZZZ' } : { secret: 'pas-le-bon-secret' };
      assert.equal((await pair(server, guess)).status, 403);
    }
    assert.equal((await pair(server, { code: b.code })).status, pairs ? 200 : 403, `after ${wrong} wrong`);
    assert.equal((await pair(server, { secret: a.secret })).status, pairs ? 200 : 403, `after ${wrong} wrong`);
  }

  const server = await startServer(t);
  await issue(server);
  for (let i = 0; i < 5; i++) await pair(server, { code: 'ZZZZZZ' });
  const fresh = await issue(server);
  for (let i = 0; i < 4; i++) await pair(server, { code: 'ZZZZZZ' });
  assert.equal((await pair(server, { code: fresh.code })).status, 200);
});

test('the count of wrong attempts survives a restart', async (t) => {
  const first = await startServer(t);
  const { code } = await issue(first);
  for (let i = 0; i < 4; i++) await pair(first, { code: 'ZZZZZZ' });
  await first.stop();
  const again = await startServer(t, { dataDir: first.dataDir });
  assert.equal((await pair(again, { code: 'ZZZZZZ' })).status, 403);
  assert.equal((await pair(again, { code })).status, 403, 'the fifth miss burnt the code');
});

test('pairing answers the first channel as agent name and a push key only with a push relay', async (t) => {
  const pushUrl = 'https://push.example/relay';
  const withPush = await startServer(t, { env: { PARVOX_PUSH_URL: pushUrl } });
  await withPush.control('PUT', '/internal/channels', {
    channels: [
      { name: 'Lead Dev', target: 'echo' },
      { name: 'Autre', target: 'autre' },
    ],
  });
  const one = await pairDevice(withPush);
  const two = await pairDevice(withPush);
  assert.equal(one.agentName, 'Lead Dev');
  for (const paired of [one, two]) {
    assert.deepEqual(Object.keys(paired.push!).sort(), ['key', 'url']);
    assert.equal(paired.push!.url, pushUrl);
    assert.match(paired.push!.key, /^[A-Za-z0-9+/]{43}=$/);
    assert.equal(Buffer.from(paired.push!.key, 'base64').length, 32);
  }
  assert.notEqual(one.push!.key, two.push!.key);
  assert.ok(!withPush.stdout.includes(one.push!.key), 'push keys never reach the log');

  for (const env of [{}, { PARVOX_PUSH_URL: '' }]) {
    const server = await startServer(t, { env });
    const paired = await pairDevice(server);
    assert.equal('push' in paired, false, JSON.stringify(env));
    assert.equal('agentName' in paired, false);
  }
});

test('pairing requests of the wrong shape are refused without using a code', async (t) => {
  const server = await startServer(t);
  const { code } = await issue(server);
  const bodies = [
    { platform: 'ios', code },
    { name: 'iPhone', code },
    { name: 7, platform: 'ios', code },
    { name: 'iPhone', platform: 'ios', code: 123456 },
    { name: 'iPhone', platform: 'ios' },
    { name: 'iPhone', platform: 'ios', code: '', secret: '' },
  ];
  for (const body of bodies) {
    const res = await server.request({ method: 'POST', path: '/v1/pair', body });
    assert.equal(res.status, 400, JSON.stringify(body));
  }
  assert.equal((await pair(server, { code })).status, 200);
});

test('the log records pairings and codes but never a token, code or secret, nor successful reads', async (t) => {
  const server = await startServer(t, { env: WITH_LINK });
  const { code, secret } = await issue(server);
  const { token, deviceId } = (await pair(server, { secret })).body;
  await server.device(token, 'GET', '/v1/me');
  await pair(server, { code: 'ZZZZZZ' });
  await server.control('POST', `/internal/devices/${deviceId}/revoke`);
  await server.stop();
  assert.match(server.stdout, /Code d’appairage émis/);
  assert.ok(server.stdout.includes(`Appareil appairé (${deviceId})`));
  assert.ok(server.stdout.includes(`Appareil révoqué (${deviceId})`));
  assert.doesNotMatch(server.stdout, /\/v1\/me/);
  assert.match(server.stdout, /1 requête refusée ou inconnue \(403 × 1\)/);
  for (const hidden of [token, code, secret!, server.token!]) assert.ok(!server.stdout.includes(hidden));
});
