import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import test from 'node:test';
import { makeDataDir, query, startServer } from '../test-support/harness.ts';

const hash = (text: string) => crypto.createHash('sha256').update(text).digest('hex');

// A state.json as the earlier versions wrote it.
function oldState() {
  const inOneHour = new Date(Date.now() + 3_600_000).toISOString();
  return {
    version: 1,
    devices: [
      {
        id: 'dev-phone', name: 'iPhone de Zoé', platform: 'ios', created_at: '2025-01-02T03:04:05.006Z',
        last_seen_at: '2025-02-03T04:05:06.007Z', revoked_at: null, token_hash: hash('jeton-du-telephone'),
        muted: true, muted_until: null, push_key: 'Y2xlZi1wdXNo',
        push_tokens: { ptt: 'ptt-zoe', alert: 'alert-zoe' },
        push_registration: { id: 'reg-zoe', secret_hash: hash('relais') },
      },
      {
        id: 'dev-old', name: 'Ancien', platform: 'watchos', created_at: '2024-01-01T00:00:00.000Z',
        last_seen_at: null, revoked_at: '2024-06-01T00:00:00.000Z', token_hash: hash('jeton-revoque'),
        muted: false, muted_until: null, push_key: 'YW5jaWVubmU=', push_tokens: { ptt: 'ptt-old' },
      },
    ],
    channels: [
      { id: 'ch-lead', name: 'Lead Dev', target: 'lead' },
      { id: 'ch-echo', name: 'Echo', target: 'echo' },
    ],
    pairing: {
      codes: [
        { code_hash: hash('ABCDEF'), secret_hash: hash('secret-du-lien'), expires_at: inOneHour },
        { code_hash: hash('GHJKMN'), secret_hash: hash('autre'), expires_at: '2020-01-01T00:00:00.000Z' },
      ],
      failed_attempts: 2,
    },
    messages: [
      { id: 'm1', direction: 'to_lead', text: 'Bonjour', status: 'queued', created_at: '2025-01-02T03:05:00.000Z', channel_id: 'ch-lead', has_audio: false },
      { id: 'm2', direction: 'to_lead', text: '', status: 'delivered', created_at: '2025-01-02T03:06:00.000Z', channel_id: 'ch-echo', has_audio: true },
      { id: 'm3', direction: 'to_ulmarin', text: '(message vocal)', status: 'delivered', created_at: '2025-01-02T03:06:00.000Z', channel_id: 'ch-echo', has_audio: false },
      { id: 'm4', direction: 'to_lead', text: 'Sans canal', status: 'queued', created_at: '2025-01-02T03:07:00.000Z' },
    ],
  };
}

test('an old state.json is imported once: devices keep working, everything is listed', async (t) => {
  const dataDir = makeDataDir();
  t.after(() => fs.rmSync(dataDir, { recursive: true, force: true }));
  const state = oldState();
  fs.writeFileSync(path.join(dataDir, 'state.json'), JSON.stringify(state));
  fs.mkdirSync(path.join(dataDir, 'audio'));
  fs.writeFileSync(path.join(dataDir, 'audio', 'm2.bin'), Buffer.from([1, 2, 3]));

  const server = await startServer(t, { dataDir });
  assert.match(server.stdout, /importé/);
  assert.equal(fs.existsSync(path.join(dataDir, 'state.json')), false);
  assert.equal(fs.readFileSync(path.join(dataDir, 'state.json.imported'), 'utf8'), JSON.stringify(state));

  const devices = (await server.control('GET', '/internal/devices')).body.devices;
  assert.deepEqual(devices, state.devices.map(({ id, name, platform, created_at, last_seen_at, revoked_at }) => ({ id, name, platform, created_at, last_seen_at, revoked_at })));
  assert.deepEqual((await server.device('jeton-du-telephone', 'GET', '/v1/me')).body, { muted: true, agentName: 'Lead Dev' });
  assert.equal((await server.device('jeton-revoque', 'GET', '/v1/me')).status, 401);
  assert.deepEqual((await server.control('GET', '/internal/channels')).body, { channels: state.channels });
  const messages = (await server.device('jeton-du-telephone', 'GET', '/v1/messages')).body.messages;
  assert.deepEqual(messages, state.messages.map(({ has_audio, ...m }) => (has_audio ? { ...m, audio: true } : m)));
  assert.deepEqual(fs.readFileSync(path.join(dataDir, 'audio', 'm2.bin')), Buffer.from([1, 2, 3]), 'audio of an imported message kept');

  assert.deepEqual(query(dataDir, 'SELECT device_id, ptt, alert FROM push_tokens').map((r) => ({ ...r })), [{ device_id: 'dev-phone', ptt: 'ptt-zoe', alert: 'alert-zoe' }]);
  assert.deepEqual(query(dataDir, 'SELECT device_id, registration_id FROM push_registrations').map((r) => ({ ...r })), [{ device_id: 'dev-phone', registration_id: 'reg-zoe' }]);
  assert.deepEqual(query(dataDir, 'SELECT id, push_key, token_hash IS NULL AS erased FROM devices ORDER BY seq').map((r) => ({ ...r })), [
    { id: 'dev-phone', push_key: 'Y2xlZi1wdXNo', erased: 0 },
    { id: 'dev-old', push_key: null, erased: 1 },
  ]);

  // Two misses were already counted: three more burn the live code.
  for (let i = 0; i < 2; i++) {
    assert.equal((await server.request({ method: 'POST', path: '/v1/pair', body: { name: 'x', platform: 'ios', code: 'ZZZZZZ' } })).status, 403);
  }
  assert.equal((await server.request({ method: 'POST', path: '/v1/pair', body: { name: 'x', platform: 'ios', code: 'abc-def' } })).status, 200);

  await server.stop();
  // A second start finds nothing to import, even if an old file shows up again.
  fs.writeFileSync(path.join(dataDir, 'state.json'), JSON.stringify({ ...state, devices: [] }));
  const again = await startServer(t, { dataDir });
  assert.doesNotMatch(again.stdout, /importé/);
  assert.equal((await again.control('GET', '/internal/devices')).body.devices.length, 3);
  assert.equal((await again.device('jeton-du-telephone', 'GET', '/v1/me')).status, 200);
});

test('a state.json whose contents the store refuses is set aside, not half-imported', async (t) => {
  const dataDir = makeDataDir();
  t.after(() => fs.rmSync(dataDir, { recursive: true, force: true }));
  const state = oldState();
  state.devices[1]!.id = state.devices[0]!.id;
  fs.writeFileSync(path.join(dataDir, 'state.json'), JSON.stringify(state));
  const server = await startServer(t, { dataDir });
  assert.ok(fs.existsSync(path.join(dataDir, 'state.json.corrupt')));
  assert.deepEqual((await server.control('GET', '/internal/devices')).body, { devices: [] });
  assert.deepEqual((await server.control('GET', '/internal/channels')).body, { channels: [] });
});
