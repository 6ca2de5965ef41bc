import assert from 'node:assert/strict';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import test from 'node:test';
import { deviceStreamCap, openFilesLimit } from '../src/events.ts';
import {
  deviceEvents,
  makeDataDir,
  pairDevice,
  query,
  request,
  serverWithBots,
  startServer,
  waitFor,
} from '../test-support/harness.ts';

test('a thousand device streams open at once, and a message reaches its own device alone', async (t) => {
  const { server, device, send } = await serverWithBots(t, [{ name: 'echo' }]);
  const streams = await Promise.all(Array.from({ length: 5 }, () => deviceEvents(server, device.token)));
  t.after(() => streams.forEach((s) => s.close()));
  // Four streams per device stay the rule.
  assert.deepEqual(streams.map((s) => s.status).sort(), [200, 200, 200, 200, 429]);
  const mine = streams.filter((s) => s.status === 200);

  // The per-device rule aside, many devices each with a stream all get in.
  const phones = await Promise.all(Array.from({ length: 1000 }, () => pairDevice(server)));
  const many = await Promise.all(phones.map((p) => deviceEvents(server, p.token)));
  t.after(() => many.forEach((s) => s.close()));
  assert.deepEqual([...new Set(many.map((s) => s.status))], [200]);

  const sent = await send('echo', { text: 'pour moi seul' });
  for (const stream of mine) await stream.next('own message', (e) => e.name === 'message' && e.data.id === sent.id);
  await server.control('PUT', '/internal/channels', { channels: [{ name: 'Echo', target: 'echo' }] });
  await Promise.all(many.map((s) => s.next('channels', (e) => e.name === 'channels')));
  for (const stream of many) {
    assert.equal(stream.events.some((e) => e.name === 'message'), false, 'another device hears nothing of it');
  }
});

test('the cap on device streams says so, in French and once in the log', async (t) => {
  const server = await startServer(t, { env: { PARVOX_MAX_DEVICE_STREAMS: '3' } });
  const phones = await Promise.all(Array.from({ length: 5 }, () => pairDevice(server)));
  const streams: Awaited<ReturnType<typeof deviceEvents>>[] = [];
  for (const phone of phones) streams.push(await deviceEvents(server, phone.token));
  t.after(() => streams.forEach((s) => s.close()));
  assert.deepEqual(streams.map((s) => s.status), [200, 200, 200, 429, 429]);
  const refused = await server.device(phones[4]!.token, 'GET', '/v1/events');
  assert.equal(refused.body.error.message, 'Trop de flux d’événements ouverts : 3 au plus sur ce serveur.');
  await waitFor('the log line', () => server.stdout.includes('Flux d’événements des appareils refusés : 3 ouverts'));
  assert.equal(server.stdout.split('Flux d’événements des appareils refusés').length, 2, 'said once');
});

test('the cap on device streams follows the file limit', () => {
  const limits = 'Limit                     Soft Limit           Hard Limit           Units\nMax open files            524288               524288               files\n';
  assert.equal(openFilesLimit(limits), 524288);
  assert.equal(openFilesLimit('Max open files            unlimited            unlimited            files'), Number.MAX_SAFE_INTEGER);
  assert.equal(openFilesLimit('nothing here'), null);
  assert.equal(deviceStreamCap(524288), 524288 - 256);
  assert.equal(deviceStreamCap(null), 1024 - 256);
  assert.ok(deviceStreamCap(100) > 0);
});

test('each device lists its own messages, per channel, newest page first with a cursor back', async (t) => {
  const { server, device, send, channel } = await serverWithBots(t, [{ name: 'echo' }, { name: 'autre', kind: 'echo' }]);
  const flooder = await pairDevice(server);
  const mine = await send('echo', { text: 'le mien' });
  // Another device's flood, past what one listing holds.
  for (let i = 0; i < 300; i++) {
    await server.device(flooder.token, 'POST', '/v1/messages', { text: `flot ${i}`, channelId: channel('echo') });
  }
  const listed = await server.device(device.token, 'GET', '/v1/messages');
  assert.equal(listed.status, 200);
  assert.deepEqual(listed.body.messages.map((m: any) => m.text), ['le mien', 'le mien']);
  assert.equal(listed.body.before, undefined, 'nothing older');
  assert.equal((await server.device(flooder.token, 'GET', `/v1/messages/${mine.id}`)).status, 404, 'not the flooder’s to read');

  // The flooder pages back through its 600 messages, oldest first within each page.
  const texts: string[] = [];
  let before: string | undefined;
  for (;;) {
    const page = await server.device(flooder.token, 'GET', `/v1/messages?limit=250${before ? `&before=${before}` : ''}`);
    assert.equal(page.status, 200, page.text);
    texts.unshift(...page.body.messages.map((m: any) => m.text));
    before = page.body.before;
    if (before === undefined) break;
  }
  assert.equal(texts.length, 600);
  assert.equal(texts[0], 'flot 0');
  assert.equal(texts.at(-1), 'flot 299');
  assert.equal((await server.device(flooder.token, 'GET', '/v1/messages')).body.messages.length, 500);

  await send('autre', { text: 'ailleurs' });
  const one = await server.device(device.token, 'GET', `/v1/messages?channel=${channel('autre')}`);
  assert.deepEqual(one.body.messages.map((m: any) => m.text), ['ailleurs', 'ailleurs']);

  for (const bad of ['limit=0', 'limit=501', 'limit=abc']) {
    const refused = await server.device(device.token, 'GET', `/v1/messages?${bad}`);
    assert.equal(refused.status, 400, bad);
    assert.match(refused.body.error.message, /limit/);
  }
  assert.equal((await server.device(device.token, 'GET', `/v1/messages?before=${listed.body.messages[0].id.slice(1)}x`)).status, 404);
});

test('a device that talks is seen, written at most once a minute', async (t) => {
  const server = await startServer(t);
  const phone = await pairDevice(server);
  const seen = () => query(server.dataDir, 'SELECT last_seen_at FROM devices WHERE id = ?', phone.deviceId)[0].last_seen_at;
  assert.equal(seen(), null);
  await server.device(phone.token, 'GET', '/v1/channels');
  const first = seen();
  assert.ok(first, 'any authenticated call marks the device');
  assert.equal((await server.control('GET', '/internal/devices')).body.devices[0].last_seen_at, first);
  await server.device(phone.token, 'GET', '/v1/me');
  assert.equal(seen(), first, 'not written again within the minute');
  // A refused token marks nothing.
  assert.equal((await server.device('nope', 'GET', '/v1/me')).status, 401);
});

// A state of an earlier version, big enough that its import takes a while.
function bigState(devices: number, messages: number) {
  return {
    version: 1,
    devices: Array.from({ length: devices }, (_, i) => ({
      id: `dev-${i}`, name: `Téléphone ${i}`, platform: 'ios', created_at: '2025-01-02T03:04:05.006Z',
      last_seen_at: null, revoked_at: null, token_hash: String(i).padStart(64, '0'), muted: false, muted_until: null, push_key: null,
    })),
    channels: [{ id: 'ch-echo', name: 'Echo', target: 'echo' }],
    pairing: { codes: [], failed_attempts: 0 },
    messages: Array.from({ length: messages }, (_, i) => ({
      id: `m${i}`, direction: 'to_lead', text: `message ${i}`, status: 'delivered', created_at: '2025-01-02T03:05:00.000Z', channel_id: 'ch-echo',
    })),
  };
}

function health(port: number): Promise<{ status: number; body: any }> {
  return new Promise((resolve) => {
    const req = http.get({ host: '127.0.0.1', port, path: '/health', agent: false, timeout: 5000 }, (res) => {
      let text = '';
      res.on('data', (c) => (text += c));
      res.on('end', () => resolve({ status: res.statusCode ?? 0, body: JSON.parse(text || 'null') }));
    });
    req.on('error', () => resolve({ status: 0, body: null }));
  });
}

test('a big old state is imported while the server already answers that it is importing', async (t) => {
  const dataDir = makeDataDir();
  t.after(() => fs.rmSync(dataDir, { recursive: true, force: true }));
  fs.writeFileSync(path.join(dataDir, 'state.json'), JSON.stringify(bigState(2000, 30_000)));
  // startServer waits for the end of the import; the health is asked from the moment it listens.
  const port = await new Promise<number>((resolve) => {
    const probe = http.createServer().listen(0, '127.0.0.1', () => {
      const { port } = probe.address() as { port: number };
      probe.close(() => resolve(port));
    });
  });
  const answers: { status: number; body: any }[] = [];
  let polling = true;
  const poll = (async () => {
    while (polling) {
      const answer = await health(port);
      if (answer.status !== 0) answers.push(answer);
      await new Promise((r) => setTimeout(r, 20));
    }
  })();
  const server = await startServer(t, { dataDir, env: { PARVOX_PORT: String(port) } });
  polling = false;
  await poll;
  assert.match(server.stdout, /Import de l’ancien état en cours/);
  assert.ok(server.stdout.indexOf('Import de l’ancien état en cours') < server.stdout.indexOf('Ancien état importé'));
  assert.ok(answers.some((a) => a.status === 503 && a.body.importing === true), JSON.stringify(answers.slice(0, 3)));
  const during = await request(port, { method: 'GET', path: '/internal/devices', headers: { Authorization: `Bearer ${server.token}` } });
  assert.equal(during.status, 200, 'served once the import is done');
  assert.equal(during.body.devices.length, 2000);
  assert.deepEqual((await health(port)).body, { ok: true });
  await waitFor('the import done', () => query(dataDir, 'SELECT count(*) AS n FROM messages')[0].n === 30_000);
});
