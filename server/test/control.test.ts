import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import test from 'node:test';
import { ISO_MILLIS, pairDevice, startServer } from '../test-support/harness.ts';

test('a fresh server answers the control calls in the shapes the app decodes', async (t) => {
  const server = await startServer(t);

  assert.deepEqual((await server.request({ path: '/health' })).body, { ok: true });
  assert.deepEqual((await server.control('GET', '/internal/devices')).body, { devices: [] });
  assert.deepEqual((await server.control('GET', '/internal/channels')).body, { channels: [] });

  const bots = await server.control('GET', '/internal/zeld-bots');
  assert.equal(bots.status, 200);
  assert.deepEqual(bots.body, { bots: [{ name: 'echo', specialty: 'Répète tout ce qu’il entend.', paused: false }] });

  const before = Date.now();
  const pairing = await server.control('POST', '/internal/pairing-code');
  assert.equal(pairing.status, 200);
  assert.deepEqual(Object.keys(pairing.body).sort(), ['code', 'expires']);
  assert.match(pairing.body.code, /^[A-HJKMNP-Z2-9]{6}$/);
  assert.match(pairing.body.expires, ISO_MILLIS);
  const lifetime = Date.parse(pairing.body.expires) - before;
  assert.ok(lifetime > 4.9 * 60_000 && lifetime <= 5 * 60_000 + 1000, `lifetime ${lifetime}`);

  await pairDevice(server, { name: 'Montre', platform: 'watchos' });
  await pairDevice(server, { name: 'Téléphone', platform: 'ios' });
  const { devices } = (await server.control('GET', '/internal/devices')).body;
  assert.deepEqual(
    devices.map((d: any) => [d.name, d.platform]),
    [
      ['Montre', 'watchos'],
      ['Téléphone', 'ios'],
    ],
  );
  for (const device of devices) {
    assert.deepEqual(Object.keys(device).sort(), ['created_at', 'id', 'last_seen_at', 'name', 'platform', 'revoked_at']);
    assert.equal(typeof device.id, 'string');
    assert.match(device.created_at, ISO_MILLIS);
    assert.equal(device.last_seen_at, null);
    assert.equal(device.revoked_at, null);
  }
});

test('the pairing link carries the public address, the secret and the host name', async (t) => {
  const publicUrl = 'https://mac.tail-net.ts.net:8443/a b?x=1&y=2';
  const server = await startServer(t, { env: { PARVOX_PUBLIC_URL: publicUrl } });
  const { body } = await server.control('POST', '/internal/pairing-code');

  assert.match(body.url, /^parvox:\/\/pair\?u=[^&]+&s=[^&]+&n=[^&]+$/);
  const link = new URL(body.url);
  assert.equal(link.protocol, 'parvox:');
  assert.equal(link.host, 'pair');
  assert.equal(link.searchParams.get('u'), publicUrl);
  assert.equal(link.searchParams.get('n'), os.hostname());
  assert.match(link.searchParams.get('s')!, /^[A-Za-z0-9_-]{43}$/);
});

test('the pairing answer has no url key without a public address', async (t) => {
  for (const env of [{}, { PARVOX_PUBLIC_URL: '' }]) {
    const server = await startServer(t, { env });
    const { body } = await server.control('POST', '/internal/pairing-code');
    assert.equal('url' in body, false, JSON.stringify(env));
    assert.equal(typeof body.code, 'string');
  }
});

test('saving channels replaces the list, keeps ids of unchanged channels and keeps duplicates', async (t) => {
  const server = await startServer(t);
  const first = await server.control('PUT', '/internal/channels', {
    channels: [
      { name: 'Alpha', target: 'alpha' },
      { name: 'Beta', target: 'beta' },
    ],
  });
  assert.equal(first.status, 200);
  const [alpha, beta] = first.body.channels;

  const second = await server.control('PUT', '/internal/channels', {
    channels: [
      { id: 'ignored', name: 'Beta', target: 'beta' },
      { name: 'Alpha', target: 'alpha' },
      { name: 'Alpha', target: 'alpha' },
      { id: alpha.id, name: 'Alpha renommé', target: 'alpha' },
    ],
  });
  const saved = second.body.channels;
  assert.deepEqual(
    saved.map((c: any) => [c.name, c.target]),
    [
      ['Beta', 'beta'],
      ['Alpha', 'alpha'],
      ['Alpha', 'alpha'],
      ['Alpha renommé', 'alpha'],
    ],
  );
  assert.equal(saved[0].id, beta.id);
  assert.equal(saved[1].id, alpha.id);
  assert.equal(new Set(saved.map((c: any) => c.id)).size, 4, 'every stored channel has its own id');
  assert.ok(!saved.some((c: any) => c.id === 'ignored'));
  for (const channel of saved) assert.deepEqual(Object.keys(channel).sort(), ['id', 'name', 'target']);

  assert.deepEqual((await server.control('GET', '/internal/channels')).body, second.body);
  assert.deepEqual((await server.control('PUT', '/internal/channels', { channels: [] })).body, { channels: [] });
});

test('a channel list of the wrong shape is refused with 400 and changes nothing', async (t) => {
  const server = await startServer(t);
  await server.control('PUT', '/internal/channels', { channels: [{ name: 'Echo', target: 'echo' }] });
  const stored = (await server.control('GET', '/internal/channels')).body;

  const bodies = [
    '{"channels": [',
    'null',
    '[]',
    '"channels"',
    {},
    { channels: 'echo' },
    { channels: [3] },
    { channels: [{ name: 'Echo' }] },
    { channels: [{ name: 1, target: 'echo' }] },
    { channels: [{ name: 'Echo', target: 'echo' }, { name: 'X', target: false }] },
  ];
  for (const body of bodies) {
    const res = await server.control('PUT', '/internal/channels', body);
    assert.equal(res.status, 400, JSON.stringify(body));
    assert.equal(typeof res.body.error.message, 'string');
  }
  assert.deepEqual((await server.control('GET', '/internal/channels')).body, stored);
});

test('bots come from bots.json, read afresh, and an unreadable file answers 500', async (t) => {
  const server = await startServer(t);
  const file = path.join(server.dataDir, 'bots.json');
  const cases = [
    { content: '[{"name":"alpha","specialty":"Code","paused":true},{"name":"beta"}]', status: 200,
      bots: [{ name: 'alpha', specialty: 'Code', paused: true }, { name: 'beta', specialty: '', paused: false }] },
    { content: '[', status: 500 },
    { content: '{"bots":[]}', status: 500 },
    { content: '[{"name":"alpha","specialty":"Code","paused":1}]', status: 500 },
    { content: '[{"specialty":"Code"}]', status: 500 },
    { content: '[]', status: 200, bots: [] },
  ];
  for (const { content, status, bots } of cases) {
    fs.writeFileSync(file, content);
    const res = await server.control('GET', '/internal/zeld-bots');
    assert.equal(res.status, status, content);
    if (bots) assert.deepEqual(res.body, { bots });
    else assert.match(res.body.error.message, /bots\.json/);
  }
  fs.rmSync(file);
  assert.equal((await server.control('GET', '/internal/zeld-bots')).status, 500);
  assert.equal((await server.request({ path: '/health' })).status, 200);
});

test('revoking takes the percent-decoded id and an unknown id answers 404', async (t) => {
  const server = await startServer(t);
  const { deviceId } = await pairDevice(server);

  const missing = await server.control('POST', `/internal/devices/${encodeURIComponent('pas là / ici')}/revoke`);
  assert.equal(missing.status, 404);
  assert.equal(missing.body.error.message, 'Ressource introuvable.');

  const encoded = deviceId.replace(/-/g, '%2D');
  const res = await server.control('POST', `/internal/devices/${encoded}/revoke`);
  assert.equal(res.status, 200);
  assert.deepEqual(res.body, { ok: true });

  const [device] = (await server.control('GET', '/internal/devices')).body.devices;
  assert.match(device.revoked_at, ISO_MILLIS);
  // A second revoke keeps the first date.
  await server.control('POST', `/internal/devices/${deviceId}/revoke`);
  assert.equal((await server.control('GET', '/internal/devices')).body.devices[0].revoked_at, device.revoked_at);
});
