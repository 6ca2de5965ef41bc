import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import test from 'node:test';
import {
  cleanEnv,
  controlEvents,
  deviceEvents,
  EventStream,
  freePort,
  makeDataDir,
  NODE,
  pairDevice,
  PAUSED_LEAD,
  query,
  SERVER_ARGS,
  SERVER_ROOT,
  ServerProcess,
  serverWithBots,
  startServer,
  waitFor,
  writeBots,
} from '../test-support/harness.ts';

const TOO_MANY = 'Trop de flux d’événements ouverts.';

function assertStreamHead(stream: EventStream): void {
  assert.equal(stream.status, 200);
  assert.equal(stream.headers['content-type'], 'text/event-stream');
  assert.equal(stream.headers['cache-control'], 'no-store');
}

test('the control stream tells of pairings, seen devices, revokes, channels and bots', async (t) => {
  const server = await startServer(t);
  const events = await controlEvents(server);
  t.after(() => events.close());
  assertStreamHead(events);

  // Each event says what changed, numbered from what the stream's first event gave.
  const ready = await events.next('the stream ready', (e) => e.name === 'ready');
  let seq = ready.data.seq as number;
  const next = async (what: string, name: string, check: (data: any) => boolean = () => true) => {
    const event = await events.next(what, (e) => e.name === name && check(e.data) && e.data.seq > seq);
    assert.equal(event.data.seq, ++seq, `${what}: numbered after the one before`);
    return event.data;
  };

  const issued = await server.control('POST', '/internal/pairing-code');
  assert.deepEqual(await next('the code issued', 'pairing'), { reason: 'issued', expires: issued.body.expires, seq });
  const pair = await server.request({ method: 'POST', path: '/v1/pair', body: { name: 'iPhone', platform: 'ios', code: issued.body.code } });
  assert.equal(pair.status, 200);
  // The device first, then its code said used: a client sees the device before it renews the code.
  const paired = await next('the device paired', 'devices');
  assert.equal(paired.reason, 'paired');
  assert.deepEqual(paired.device, (await server.control('GET', '/internal/devices')).body.devices[0]);
  assert.deepEqual(await next('the code used', 'pairing'), { reason: 'used', expires: issued.body.expires, seq });

  await server.device(pair.body.token, 'POST', '/v1/seen', {});
  const seen = await next('the device seen', 'devices');
  assert.equal(seen.reason, 'seen');
  assert.ok(seen.device.last_seen_at);

  await server.control('PUT', '/internal/channels', { channels: [{ name: 'Echo', target: 'echo' }] });
  const saved = await next('channels saved', 'channels');
  assert.equal(saved.reason, 'saved');
  assert.deepEqual(saved.channels, (await server.control('GET', '/internal/channels')).body.channels);

  writeBots(server.dataDir, [{ name: 'echo' }, { name: 'autre', kind: 'echo' }]);
  const bots = await next('bots changed', 'bots');
  assert.deepEqual(bots.bots.map((b: any) => b.name), ['echo', 'autre']);
  assert.deepEqual((await server.control('GET', '/internal/zeld-bots')).body.bots.map((b: any) => b.name), ['echo', 'autre'],
    'the edit is read once the watch has seen it');

  await server.control('POST', `/internal/devices/${pair.body.deviceId}/revoke`);
  const revoked = await next('the device revoked', 'devices');
  assert.equal(revoked.reason, 'revoked');
  assert.ok(revoked.device.revoked_at);

  // Every event is one "event:" line, one "data:" line of JSON, and a blank line.
  assert.match(events.text, /^(event: [a-z]+\ndata: \{[^\n]*\}\n\n)+$/);
});

test('a pairing code that expires is announced at its expiry, without any request', async (t) => {
  const server = await startServer(t, { env: { PARVOX_PAIRING_TTL_MS: '300' } });
  const events = await controlEvents(server);
  t.after(() => events.close());
  const issued = await server.control('POST', '/internal/pairing-code');
  const expired = await events.next('the code expired', (e) => e.name === 'pairing' && e.data.reason !== 'issued');
  assert.deepEqual({ ...expired.data, seq: 0 }, { reason: 'expired', expires: issued.body.expires, seq: 0 });
  assert.ok(Date.now() >= Date.parse(issued.body.expires));
  assert.deepEqual(query(server.dataDir, 'SELECT * FROM pairing_codes'), []);

  // Wrong tries burn the live codes: that too is told.
  await server.control('POST', '/internal/pairing-code');
  for (let i = 0; i < 5; i++) await server.request({ method: 'POST', path: '/v1/pair', body: { name: 'x', platform: 'ios', code: 'WRONG' } });
  await events.next('the codes burnt', (e) => e.name === 'pairing' && e.data.reason === 'burnt');
});

test('the device stream carries each message as GET /v1/messages/<id> shows it, and channel saves', async (t) => {
  const { server, device, channel, send } = await serverWithBots(t, [PAUSED_LEAD, { name: 'echo' }]);
  const events = await deviceEvents(server, device.token);
  t.after(() => events.close());
  assertStreamHead(events);

  const echoed = await send('echo', { text: 'bonjour' });
  const queued = await send('lead', { text: 'en attente' });
  await events.next('the queued message', (e) => e.name === 'message' && e.data.id === queued.id && e.data.status === 'queued');

  writeBots(server.dataDir, [{ ...PAUSED_LEAD, paused: false, kind: 'echo' }, { name: 'echo' }]);
  await events.next('the queued message delivered', (e) => e.name === 'message' && e.data.id === queued.id && e.data.status === 'delivered');
  const reply = await events.next('the reply', (e) => e.name === 'message' && e.data.direction === 'to_ulmarin' && e.data.channel_id === channel('lead'));

  // The last event of each message is exactly what the device would read.
  const ids = new Set(events.events.filter((e) => e.name === 'message').map((e) => e.data.id));
  assert.ok(ids.has(echoed.id) && ids.has(reply.data.id));
  for (const id of ids) {
    const last = events.events.filter((e) => e.name === 'message' && e.data.id === id).at(-1)!;
    assert.deepEqual(last.data, (await server.device(device.token, 'GET', `/v1/messages/${id}`)).body);
  }

  await server.control('PUT', '/internal/channels', { channels: [{ name: 'Echo', target: 'echo' }] });
  const saved = await events.next('channels saved', (e) => e.name === 'channels');
  assert.deepEqual(saved.data, {});
});

test('streams need their token, and a revoked device’s streams close at once', async (t) => {
  const server = await startServer(t);
  const device = await pairDevice(server);
  const other = await pairDevice(server);
  for (const [path, token] of [
    ['/v1/events', 'nope'],
    ['/internal/events', 'nope'],
  ]) {
    const refused = await EventStream.open(server.port, path!, { Authorization: `Bearer ${token}` });
    assert.equal(refused.status, 401, path);
    assert.equal(refused.headers['content-type'], 'application/json; charset=utf-8');
  }
  const proxied = await EventStream.open(server.port, '/internal/events', { Authorization: `Bearer ${server.token}`, 'X-Forwarded-For': '100.64.0.2' });
  assert.equal(proxied.status, 403);

  const mine = await deviceEvents(server, device.token);
  const theirs = await deviceEvents(server, other.token);
  t.after(() => theirs.close());
  await server.control('POST', `/internal/devices/${device.deviceId}/revoke`);
  await mine.ended;
  // The other device's stream stays open and still hears about changes.
  await server.control('PUT', '/internal/channels', { channels: [] });
  await theirs.next('channels saved', (e) => e.name === 'channels');
});

test('open streams are capped per device and in total, with a French 429', async (t) => {
  const server = await startServer(t);
  const device = await pairDevice(server);
  const open: EventStream[] = [];
  t.after(() => open.forEach((s) => s.close()));
  for (let i = 0; i < 4; i++) open.push(await deviceEvents(server, device.token));
  for (let i = 0; i < 8; i++) open.push(await controlEvents(server));
  assert.ok(open.every((s) => s.status === 200));

  for (const refused of [await deviceEvents(server, device.token), await controlEvents(server)]) {
    assert.equal(refused.status, 429);
    await refused.ended;
    assert.equal(JSON.parse(refused.text).error.message, TOO_MANY);
  }
  // A closed stream frees its place, once the server has seen it close.
  open.shift()!.close();
  let again = await deviceEvents(server, device.token);
  const deadline = Date.now() + 15_000;
  while (again.status !== 200 && Date.now() < deadline) {
    await again.ended;
    again = await deviceEvents(server, device.token);
  }
  open.push(again);
  assert.equal(again.status, 200);
});

test('open streams never hold the server from a clean exit', async (t) => {
  for (const how of ['SIGTERM', 'stdin closed'] as const) {
    const dataDir = makeDataDir();
    const port = await freePort();
    const token = 'jeton-de-test';
    const child = spawn(NODE, SERVER_ARGS, {
      cwd: SERVER_ROOT,
      env: { ...cleanEnv(), PARVOX_PORT: String(port), PARVOX_DATA_DIR: dataDir, PARVOX_CONTROL_TOKEN: token },
      stdio: ['pipe', 'pipe', 'pipe'],
    });
    const server = new ServerProcess({ port, dataDir, token, child });
    t.after(() => server.stop('SIGKILL'));
    await waitFor('the server listening', () => server.stdout.includes('À l’écoute sur'));
    const device = await pairDevice(server);
    const streams = [await controlEvents(server), await deviceEvents(server, device.token)];
    if (how === 'SIGTERM') child.kill('SIGTERM');
    else child.stdin!.end();
    assert.deepEqual(await server.exited, { code: 0, signal: null }, how);
    await Promise.all(streams.map((s) => s.ended));
  }
});
