import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import test, { type TestContext } from 'node:test';
import { ISO_MILLIS, openDb, pairDevice, query, startServer, storeBytes, waitForMessages, writeBots } from '../test-support/harness.ts';

async function serverWithChannels(t: TestContext, channels: { name: string; target: string }[]) {
  const server = await startServer(t);
  const saved = (await server.control('PUT', '/internal/channels', { channels })).body.channels;
  const { token } = await pairDevice(server);
  return { server, token, channels: saved };
}

test('the device API refuses a missing, unknown or control token', async (t) => {
  const server = await startServer(t);
  await pairDevice(server);
  for (const auth of [undefined, 'Bearer ', 'Bearer inconnu', `Bearer ${server.token}`, 'Basic dXNlcjpwYXNz']) {
    for (const target of ['/v1/me', '/v1/channels', '/v1/messages', '/v1/nope']) {
      const res = await server.request({ path: target, headers: auth ? { Authorization: auth } : {} });
      assert.equal(res.status, 401, `${auth} ${target}`);
      assert.equal(res.body.error.message, 'Appareil non autorisé.');
    }
  }
});

test('channels are listed to devices by id and name, with their bot’s specialty when it has one', async (t) => {
  const { server, token, channels } = await serverWithChannels(t, [
    { name: 'Echo', target: 'echo' },
    { name: 'Lead Dev', target: 'lead' },
  ]);
  const res = await server.device(token, 'GET', '/v1/channels');
  assert.deepEqual(res.body, {
    channels: channels.map(({ id, name }: any) => (name === 'Echo' ? { id, name, specialty: 'Répète tout ce qu’il entend.' } : { id, name })),
  });
});

test('the echo bot answers at once; an unknown bot fails with its reason, a paused echo waits, no channel stays queued', async (t) => {
  const { server, token, channels } = await serverWithChannels(t, [
    { name: 'Echo', target: 'echo' },
    { name: 'Lead Dev', target: 'lead' },
  ]);
  const [echo, lead] = channels;
  const rows = (list: any[]) => list.map((m: any) => [m.direction, m.text, m.status, m.channel_id]);

  const sent = await server.device(token, 'POST', '/v1/messages', { text: 'Bonjour' });
  assert.equal(sent.status, 201);
  assert.deepEqual(Object.keys(sent.body).sort(), ['channel_id', 'created_at', 'direction', 'id', 'status', 'text']);
  assert.equal(sent.body.direction, 'to_lead');
  assert.equal(sent.body.status, 'delivered');
  assert.equal(sent.body.channel_id, echo.id, 'no channelId means the first channel');
  assert.match(sent.body.created_at, ISO_MILLIS);

  const queued = await server.device(token, 'POST', '/v1/messages', { text: 'Tu es là ?', channelId: lead.id });
  assert.equal(queued.body.status, 'queued');
  const list = await waitForMessages(server, token, 'the failed turn', (l) => l.length === 4);
  assert.deepEqual(rows(list), [
    ['to_lead', 'Bonjour', 'delivered', echo.id],
    ['to_ulmarin', 'Bonjour', 'delivered', echo.id],
    ['to_lead', 'Tu es là ?', 'failed', lead.id],
    ['to_ulmarin', 'Le bot « lead » n’existe pas dans bots.json.', 'failed', lead.id],
  ]);
  assert.deepEqual(list[0], sent.body);
  assert.deepEqual((await server.device(token, 'GET', `/v1/messages/${encodeURIComponent(list[1].id)}`)).body, list[1]);
  assert.equal((await server.device(token, 'GET', '/v1/messages/inconnu')).status, 404);

  // Paused, then unreadable: the turns wait, in order, and go once the file says so.
  writeBots(server.dataDir, [{ name: 'echo', specialty: '', paused: true }]);
  for (const text of ['Pause ?', 'Encore ?']) {
    assert.equal((await server.device(token, 'POST', '/v1/messages', { text, channelId: echo.id })).body.status, 'queued');
  }
  fs.writeFileSync(path.join(server.dataDir, 'bots.json'), '[');
  assert.equal((await server.device(token, 'POST', '/v1/messages', { text: 'Illisible ?', channelId: echo.id })).body.status, 'queued');
  assert.deepEqual(rows((await server.device(token, 'GET', '/v1/messages')).body.messages).slice(4).map((r) => r[2]), ['queued', 'queued', 'queued']);
  writeBots(server.dataDir, [{ name: 'echo', kind: 'echo', specialty: '' }]);
  const answered = await waitForMessages(server, token, 'the waiting turns', (l) => l.length === 10);
  assert.deepEqual(rows(answered.slice(4)), [
    ['to_lead', 'Pause ?', 'delivered', echo.id],
    ['to_lead', 'Encore ?', 'delivered', echo.id],
    ['to_lead', 'Illisible ?', 'delivered', echo.id],
    ['to_ulmarin', 'Pause ?', 'delivered', echo.id],
    ['to_ulmarin', 'Encore ?', 'delivered', echo.id],
    ['to_ulmarin', 'Illisible ?', 'delivered', echo.id],
  ]);

  await server.control('PUT', '/internal/channels', { channels: [] });
  const loose = await server.device(token, 'POST', '/v1/messages', { text: 'Personne ?' });
  assert.equal(loose.status, 201);
  assert.equal('channel_id' in loose.body, false);
  assert.equal(loose.body.status, 'queued');
  const [row] = query(server.dataDir, 'SELECT channel_id FROM messages WHERE id = ?', loose.body.id);
  assert.equal(row.channel_id, null);
});

test('audio is stored beside the database, and the echo of a voice message is a placeholder', async (t) => {
  const { server, token } = await serverWithChannels(t, [{ name: 'Echo', target: 'echo' }]);
  const audio = Buffer.from(Array.from({ length: 3000 }, (_, i) => i % 256));
  const sent = await server.device(token, 'POST', '/v1/messages', { audioBase64: audio.toString('base64') });
  assert.equal(sent.status, 201, sent.text);
  assert.equal(sent.body.text, '');

  const file = path.join(server.dataDir, 'audio', `${sent.body.id}.bin`);
  assert.deepEqual(fs.readFileSync(file), audio);
  assert.equal(fs.statSync(file).mode & 0o777, 0o600);
  assert.ok(!storeBytes(server.dataDir).includes(audio.toString('latin1').slice(0, 64)), 'audio stays out of the database');

  const both = await server.device(token, 'POST', '/v1/messages', { text: 'Écoute', audioBase64: 'AAEC' });
  const messages = (await server.device(token, 'GET', '/v1/messages')).body.messages;
  assert.deepEqual(
    messages.map((m: any) => [m.direction, m.text]),
    [
      ['to_lead', ''],
      ['to_ulmarin', '(message vocal)'],
      ['to_lead', 'Écoute'],
      ['to_ulmarin', 'Écoute'],
    ],
  );
  assert.deepEqual(fs.readFileSync(path.join(server.dataDir, 'audio', `${both.body.id}.bin`)), Buffer.from([0, 1, 2]));
});

test('a message without content, with bad base64 or for an unknown channel is refused', async (t) => {
  const { server, token } = await serverWithChannels(t, [{ name: 'Echo', target: 'echo' }]);
  const cases: [unknown, number][] = [
    [{}, 400],
    [{ text: '' }, 400],
    [{ text: '', audioBase64: '' }, 400],
    [{ text: 5 }, 400],
    [{ text: 'a', channelId: 3 }, 400],
    [{ audioBase64: ['AAAA'] }, 400],
    [{ audioBase64: 'AAA' }, 400],
    [{ audioBase64: 'AA=A' }, 400],
    [{ audioBase64: 'AA-_' }, 400],
    [{ audioBase64: 'AAAA\nAAAA' }, 400],
    [{ audioBase64: '@@@@' }, 400],
    [{ text: 'a', channelId: 'inconnu' }, 404],
  ];
  for (const [body, status] of cases) {
    const res = await server.device(token, 'POST', '/v1/messages', body);
    assert.equal(res.status, status, JSON.stringify(body));
    assert.equal(typeof res.body.error.message, 'string');
  }
  assert.deepEqual((await server.device(token, 'GET', '/v1/messages')).body, { messages: [] });
  const audioDir = path.join(server.dataDir, 'audio');
  assert.deepEqual(fs.existsSync(audioDir) ? fs.readdirSync(audioDir) : [], [], 'no audio kept for a refused message');
});

test('seen sets last_seen_at of that device only', async (t) => {
  const server = await startServer(t);
  const one = await pairDevice(server);
  const two = await pairDevice(server);
  const before = Date.now();
  const res = await server.device(one.token, 'POST', '/v1/seen', {});
  assert.equal(res.status, 204);
  assert.equal(res.text, '');
  const devices = (await server.control('GET', '/internal/devices')).body.devices;
  const seen = devices.find((d: any) => d.id === one.deviceId);
  assert.match(seen.last_seen_at, ISO_MILLIS);
  assert.ok(Date.parse(seen.last_seen_at) >= before - 5);
  assert.equal(devices.find((d: any) => d.id === two.deviceId).last_seen_at, null);
});

test('mute and me report the mute of each device', async (t) => {
  const server = await startServer(t);
  await server.control('PUT', '/internal/channels', { channels: [{ name: 'Lead Dev', target: 'lead' }] });
  const one = await pairDevice(server);
  const two = await pairDevice(server);
  const me = async (device: { token: string }) => (await server.device(device.token, 'GET', '/v1/me')).body;

  assert.deepEqual(await me(one), { muted: false, agentName: 'Lead Dev' });

  const before = Date.now();
  const timed = await server.device(one.token, 'POST', '/v1/mute', { muted: true, minutes: 30 });
  assert.equal(timed.status, 200);
  assert.deepEqual(Object.keys(timed.body).sort(), ['agentName', 'muted', 'mutedUntil']);
  assert.equal(timed.body.muted, true);
  assert.match(timed.body.mutedUntil, ISO_MILLIS);
  const delay = Date.parse(timed.body.mutedUntil) - before;
  assert.ok(delay >= 30 * 60_000 - 5 && delay < 30 * 60_000 + 2000, `delay ${delay}`);
  assert.deepEqual(await me(one), timed.body);
  assert.deepEqual(await me(two), { muted: false, agentName: 'Lead Dev' });

  const forever = await server.device(one.token, 'POST', '/v1/mute', { muted: true });
  assert.deepEqual(forever.body, { muted: true, agentName: 'Lead Dev' });
  const off = await server.device(one.token, 'POST', '/v1/mute', { muted: false, minutes: 10 });
  assert.deepEqual(off.body, { muted: false, agentName: 'Lead Dev' });
  assert.deepEqual(await me(one), off.body);

  // The agent name follows a channel save at once.
  await server.control('PUT', '/internal/channels', { channels: [{ name: 'Autre', target: 'lead' }] });
  assert.deepEqual(await me(one), { muted: false, agentName: 'Autre' });

  for (const body of [{}, { muted: 'true' }, { muted: 1 }, { muted: true, minutes: 1.5 }, { muted: true, minutes: '5' }, { muted: true, minutes: 0 }, { muted: true, minutes: -3 }]) {
    assert.equal((await server.device(one.token, 'POST', '/v1/mute', body)).status, 400, JSON.stringify(body));
  }
});

test('a mute whose end has passed reads as not muted', async (t) => {
  const first = await startServer(t);
  const device = await pairDevice(first);
  await first.device(device.token, 'POST', '/v1/mute', { muted: true, minutes: 1 });
  await first.stop();

  const db = openDb(first.dataDir, { readOnly: false });
  db.prepare('UPDATE devices SET muted_until = ? WHERE id = ?').run(new Date(Date.now() - 1000).toISOString(), device.deviceId);
  db.close();

  const again = await startServer(t, { dataDir: first.dataDir });
  assert.deepEqual((await again.device(device.token, 'GET', '/v1/me')).body, { muted: false });
});

test('push tokens and the push registration are kept per device, the registration secret hashed', async (t) => {
  const server = await startServer(t);
  const { token, deviceId } = await pairDevice(server);
  const cases: [string, unknown, number][] = [
    ['/v1/push-tokens', { pttToken: 'ptt-1', alertToken: 'alert-1' }, 204],
    ['/v1/push-tokens', { alertToken: 'alert-2' }, 204],
    ['/v1/push-tokens', {}, 204],
    ['/v1/push-tokens', { pttToken: 42 }, 400],
    ['/v1/push-registration', { id: 'reg-1', secret: 'secret-de-relais-tres-long' }, 204],
    ['/v1/push-registration', { id: 'reg-1' }, 400],
    ['/v1/push-registration', { id: 'reg-1', secret: true }, 400],
    ['/v1/push-registration', '[]', 400],
  ];
  for (const [target, body, status] of cases) {
    const res = await server.device(token, 'POST', target, body);
    assert.equal(res.status, status, `${target} ${JSON.stringify(body)}`);
  }
  assert.deepEqual(query(server.dataDir, 'SELECT device_id, ptt, alert FROM push_tokens').map((r) => ({ ...r })), [
    { device_id: deviceId, ptt: 'ptt-1', alert: 'alert-2' },
  ]);
  const [registration] = query(server.dataDir, 'SELECT registration_id, secret_hash FROM push_registrations WHERE device_id = ?', deviceId);
  assert.equal(registration.registration_id, 'reg-1');
  assert.match(registration.secret_hash, /^[0-9a-f]{64}$/);
  assert.ok(!storeBytes(server.dataDir).includes('secret-de-relais-tres-long'));
});
