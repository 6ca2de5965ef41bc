import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import test, { type TestContext } from 'node:test';
import {
  botProgram,
  deviceEvents,
  makeDataDir,
  pairDevice,
  query,
  serverWithBots,
  startServer,
  waitFor,
  type ServerProcess,
} from '../test-support/harness.ts';
import { BrowserSubscription, checkVapid, fakePushService, localCertificate, type PushService } from '../test-support/push-service.ts';

const PUBLIC_URL = 'https://maison.tailnet-test.ts.net:8443/';
const KEY_FILE = 'web-push-vapid.json';

async function webPushServer(t: TestContext, { statusFor, env = {} }: { statusFor?: (path: string) => number; env?: Record<string, string> } = {}) {
  const service = await fakePushService(t, statusFor);
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'parvox-web-push-'));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  const say = botProgram(dir, 'say', 'let s = ""; for await (const c of process.stdin) s += c; console.log("Réponse : " + JSON.parse(s).text);');
  const setup = await serverWithBots(t, [{ name: 'say', kind: 'command', command: say }, { name: 'echo', kind: 'echo' }], {
    env: { NODE_EXTRA_CA_CERTS: localCertificate().cert, PARVOX_PUBLIC_URL: PUBLIC_URL, ...env },
  });
  const { server, device } = setup;
  const key = (await server.device(device.token, 'GET', '/v1/web-push/key')).body.publicKey as string;
  const subscribe = async (subscription: BrowserSubscription, token = device.token) => {
    const res = await server.device(token, 'PUT', '/v1/web-push/subscription', subscription.toJSON());
    assert.equal(res.status, 204, res.text);
  };
  const echoed = (body: Buffer, by: BrowserSubscription) => (by.open(body) as { body: string }).body;
  return { ...setup, service, key, subscribe, echoed };
}

// Node's client sends a DELETE body without a length unless told; browsers always give one.
function unsubscribe(server: ServerProcess, token: string, body: unknown) {
  const text = JSON.stringify(body);
  return server.request({ method: 'DELETE', path: '/v1/web-push/subscription', body: text, headers: { Authorization: `Bearer ${token}`, 'Content-Length': String(Buffer.byteLength(text)) } });
}

const deliveriesReach = (service: PushService, count: number) => waitFor(`${count} push deliveries`, () => service.deliveries.length >= count);

const subscriptionRows = (server: ServerProcess) =>
  query(server.dataDir, 'SELECT endpoint, device_id FROM web_push_subscriptions ORDER BY seq').map((row) => ({ ...row }));

test('a subscribed browser gets each reply as one signed, encrypted alert until it unsubscribes', async (t) => {
  const { server, device, send, replyTo, channel, service, key, subscribe } = await webPushServer(t);
  assert.equal(Buffer.from(key, 'base64url').length, 65);
  const phone = new BrowserSubscription(service, 'telephone');
  await subscribe(phone);

  const { reply } = await replyTo((await send('say', { text: 'Bonjour' })).id);
  await deliveriesReach(service, 1);
  const [delivery] = service.deliveries;
  assert.equal(delivery!.path, phone.path);
  assert.equal(delivery!.headers['content-encoding'], 'aes128gcm');
  assert.equal(delivery!.headers.ttl, '86400');
  const claims = checkVapid(delivery!.headers.authorization, key);
  assert.equal(claims.aud, service.origin);
  assert.equal(claims.sub, 'https://maison.tailnet-test.ts.net:8443');
  const now = Date.now() / 1000;
  assert.ok(claims.exp > now && claims.exp <= now + 24 * 3600, `exp ${claims.exp}`);
  assert.deepEqual(phone.open(delivery!.body), { title: 'SAY', body: 'Réponse : Bonjour', messageId: reply.id, channelId: channel('say') });

  // The same endpoint subscribed again takes its new keys; a second browser gets its own alert.
  // A reply of 1 500 four-byte characters is cut to fit the push services' single record.
  const renewed = new BrowserSubscription(service, 'telephone');
  const laptop = new BrowserSubscription(service, 'portable');
  await subscribe(renewed);
  await subscribe(laptop);
  await send('echo', { text: '😀'.repeat(1500) });
  await deliveriesReach(service, 3);
  const second = service.deliveries.slice(1);
  assert.deepEqual(second.map((d) => d.path).sort(), [laptop.path, renewed.path].sort());
  for (const d of second) {
    assert.ok(d.body.length <= 4096, `${d.body.length} bytes pushed`);
    const opened = (d.path === laptop.path ? laptop : renewed).open(d.body) as { body: string };
    const chars = [...opened.body];
    assert.ok(chars.length <= 1000 && chars.at(-1) === '…' && chars.slice(0, -1).every((c) => c === '😀'), `${chars.length} characters`);
  }
  assert.throws(() => phone.open(second.find((d) => d.path === phone.path)!.body), 'the replaced keys open nothing');

  // Unsubscribed (twice: the second is a no-op), the phone hears nothing more.
  for (let i = 0; i < 2; i++) {
    const res = await unsubscribe(server, device.token, { endpoint: phone.endpoint });
    assert.equal(res.status, 204, res.text);
  }
  await send('echo', { text: 'Encore' });
  await deliveriesReach(service, 4);
  assert.deepEqual(service.deliveries.slice(3).map((d) => d.path), [laptop.path]);
  assert.deepEqual(subscriptionRows(server).map((r) => r.endpoint), [laptop.endpoint]);
});

test('no alert while the device is muted or while a page of it is open', async (t) => {
  const { server, device, send, service, subscribe, echoed } = await webPushServer(t);
  const phone = new BrowserSubscription(service, 'telephone');
  await subscribe(phone);

  assert.equal((await server.device(device.token, 'POST', '/v1/mute', { muted: true, minutes: 30 })).status, 200);
  await send('echo', { text: 'muet' });
  assert.equal((await server.device(device.token, 'POST', '/v1/mute', { muted: false })).status, 200);
  await send('echo', { text: 'entendu' });
  await deliveriesReach(service, 1);
  assert.deepEqual(service.deliveries.map((d) => echoed(d.body, phone)), ['entendu']);

  const page = await deviceEvents(server, device.token);
  await send('echo', { text: 'page ouverte' });
  await page.next('the reply on the page', (e) => e.name === 'message' && e.data.direction === 'to_ulmarin' && e.data.text === 'page ouverte');
  page.close();
  // The server hears of the closed page on its own time: replies until one is alerted.
  const deadline = Date.now() + 15_000;
  while (service.deliveries.length < 2) {
    assert.ok(Date.now() < deadline, 'alerts resume once the page is closed');
    await send('echo', { text: 'page fermée' });
    await sleep(50);
  }
  await waitFor('every alert in', () => service.deliveries.length >= 2);
  assert.ok(service.deliveries.every((d) => echoed(d.body, phone) !== 'page ouverte'), 'the reply seen on the page was not alerted');
});

test('a subscription the push service says is gone is erased; other failures keep it and log no secret', async (t) => {
  const statuses: Record<string, number> = { '/push/parti-404': 404, '/push/parti-410': 410, '/push/occupe': 500 };
  const { server, send, service, subscribe, key } = await webPushServer(t, { statusFor: (p) => statuses[p] ?? 201, env: { PARVOX_VAPID_SUBJECT: 'mailto:moi@example.org' } });
  const subscriptions = ['parti-404', 'parti-410', 'occupe'].map((name) => new BrowserSubscription(service, name));
  for (const s of subscriptions) await subscribe(s);
  await send('echo', { text: 'Réponse secrète' });
  await deliveriesReach(service, 3);
  assert.equal(checkVapid(service.deliveries[0]!.headers.authorization, key).sub, 'mailto:moi@example.org', 'the setting is the contact');
  await waitFor('the gone subscriptions erased', () => subscriptionRows(server).length === 1);
  assert.deepEqual(subscriptionRows(server).map((r) => r.endpoint), [subscriptions[2]!.endpoint]);
  await waitFor('the refusal logged', () => server.stdout.includes('Alerte Web Push refusée par 127.0.0.1'));
  assert.match(server.stdout, /Alerte Web Push refusée par 127\.0\.0\.1:\d+ \(HTTP 500\)/);
  const leaks = ['/push/', 'Réponse secrète', ...subscriptions.flatMap((s) => [s.toJSON().keys.p256dh, s.toJSON().keys.auth])];
  for (const leak of leaks) assert.ok(!server.stdout.includes(leak), `the log holds ${leak}`);

  await send('echo', { text: 'Encore' });
  await deliveriesReach(service, 4);
  assert.deepEqual(service.deliveries.slice(3).map((d) => d.path), ['/push/occupe']);
});

test('a browser that pairs again takes its subscription along; a revoked device’s are erased', async (t) => {
  const { server, device, service, subscribe } = await webPushServer(t);
  const other = await pairDevice(server, { name: 'Chrome sur Android', platform: 'web' });
  const browser = new BrowserSubscription(service, 'navigateur');
  const own = new BrowserSubscription(service, 'a-lui');
  await subscribe(browser);
  await subscribe(own);
  await subscribe(browser, other.token);
  assert.deepEqual(subscriptionRows(server), [
    { endpoint: own.endpoint, device_id: device.deviceId },
    { endpoint: browser.endpoint, device_id: other.deviceId },
  ]);

  assert.equal((await server.control('POST', `/internal/devices/${device.deviceId}/revoke`)).status, 200);
  assert.deepEqual(subscriptionRows(server), [{ endpoint: browser.endpoint, device_id: other.deviceId }]);
  assert.equal((await server.device(device.token, 'GET', '/v1/web-push/key')).status, 401);
});

test('subscriptions are refused unless well formed and authenticated, and capped per device', async (t) => {
  const { server, device, service, subscribe } = await webPushServer(t);
  const good = new BrowserSubscription(service, 'bon').toJSON();
  const b64 = (bytes: Buffer) => bytes.toString('base64url');
  const point = Buffer.from(good.keys.p256dh, 'base64url');
  const withKeys = (keys: Record<string, unknown>) => ({ ...good, keys: { ...good.keys, ...keys } });
  const cases: [string, unknown][] = [
    ['no endpoint', { keys: good.keys }],
    ['endpoint not a text', { ...good, endpoint: 5 }],
    ['http endpoint', { ...good, endpoint: 'http://127.0.0.1/push/x' }],
    ['other scheme', { ...good, endpoint: 'ftp://127.0.0.1/push/x' }],
    ['not a URL', { ...good, endpoint: 'https://' }],
    ['credentials in the endpoint', { ...good, endpoint: 'https://moi:secret@127.0.0.1/push/x' }],
    ['endpoint too long', { ...good, endpoint: `https://127.0.0.1/${'x'.repeat(2048)}` }],
    ['no keys', { endpoint: good.endpoint }],
    ['keys not an object', { ...good, keys: 'clés' }],
    ['no p256dh', withKeys({ p256dh: undefined })],
    ['p256dh of 64 bytes', withKeys({ p256dh: b64(point.subarray(1)) })],
    ['p256dh compressed', withKeys({ p256dh: b64(Buffer.concat([Buffer.from([2]), point.subarray(1, 33)])) })],
    ['p256dh off the curve', withKeys({ p256dh: b64(Buffer.concat([Buffer.from([4]), Buffer.alloc(64, 7)])) })],
    ['p256dh with stray characters', withKeys({ p256dh: `${good.keys.p256dh}!!` })],
    ['no auth', withKeys({ auth: undefined })],
    ['auth of 15 bytes', withKeys({ auth: b64(Buffer.alloc(15, 1)) })],
    ['auth of 17 bytes', withKeys({ auth: b64(Buffer.alloc(17, 1)) })],
    ['auth with a space', withKeys({ auth: `${good.keys.auth.slice(0, 10)} ${good.keys.auth.slice(10)}` })],
    ['auth not a text', withKeys({ auth: 16 })],
    ['not JSON', '{"endpoint":'],
  ];
  for (const [what, body] of cases) {
    const res = await server.device(device.token, 'PUT', '/v1/web-push/subscription', body);
    assert.equal(res.status, 400, what);
    assert.equal(typeof res.body.error.message, 'string', what);
  }
  assert.equal((await unsubscribe(server, device.token, { endpoint: 'http://127.0.0.1/push/x' })).status, 400);
  assert.deepEqual(subscriptionRows(server), []);

  for (const [method, target] of [['GET', '/v1/web-push/key'], ['PUT', '/v1/web-push/subscription'], ['DELETE', '/v1/web-push/subscription']] as const) {
    assert.equal((await server.request({ method, path: target })).status, 401, `${method} ${target}`);
  }

  const many = Array.from({ length: 7 }, (_, i) => new BrowserSubscription(service, `n${i}`));
  for (const s of many) await subscribe(s);
  assert.deepEqual(subscriptionRows(server).map((r) => r.endpoint), many.slice(2).map((s) => s.endpoint), 'the newest five are kept');
});

test('the VAPID key pair is made once, private to the user, and kept across restarts', async (t) => {
  const dir = makeDataDir();
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  const file = path.join(dir, KEY_FILE);
  const keyOf = async (server: ServerProcess, token: string) => (await server.device(token, 'GET', '/v1/web-push/key')).body.publicKey;

  const leftover = path.join(dir, `.${KEY_FILE}.4242.0.tmp`);
  fs.writeFileSync(leftover, 'une paire à moitié écrite');
  const first = await startServer(t, { dataDir: dir });
  assert.equal(fs.statSync(file).mode & 0o777, 0o600);
  assert.ok(!fs.existsSync(leftover), 'a half-written pair of a killed start is removed');
  const stored = JSON.parse(fs.readFileSync(file, 'utf8'));
  assert.equal(Buffer.from(stored.privateKey, 'base64url').length, 32);
  const device = await pairDevice(first);
  assert.equal(await keyOf(first, device.token), stored.publicKey);
  const subscribed = await first.device(device.token, 'PUT', '/v1/web-push/subscription', {
    endpoint: 'https://push.example/abonnement',
    keys: new BrowserSubscription({ origin: 'https://push.example' } as PushService, 'x').toJSON().keys,
  });
  assert.equal(subscribed.status, 204);
  await first.stop();
  const before = fs.statSync(file);

  const second = await startServer(t, { dataDir: dir });
  assert.equal(await keyOf(second, device.token), stored.publicKey);
  const after = fs.statSync(file);
  assert.deepEqual([after.ino, after.mtimeMs], [before.ino, before.mtimeMs], 'the file is not rewritten');
  assert.equal(subscriptionRows(second).length, 1);
  await second.stop();

  // A file that holds no pair is set aside; the new pair voids the subscriptions made for the old.
  fs.writeFileSync(file, JSON.stringify({ publicKey: stored.publicKey, privateKey: 'AAAA' }));
  const third = await startServer(t, { dataDir: dir });
  const renewed = await keyOf(third, device.token);
  assert.notEqual(renewed, stored.publicKey);
  assert.equal(JSON.parse(fs.readFileSync(file, 'utf8')).publicKey, renewed);
  assert.equal(fs.statSync(file).mode & 0o777, 0o600);
  assert.ok(fs.existsSync(`${file}.corrupt`));
  assert.equal(subscriptionRows(third).length, 0);

  for (const server of [first, second, third]) assert.ok(!server.stdout.includes(stored.privateKey), 'the private key is never logged');
  assert.match(third.stdout, /Clé VAPID invalide : mise de côté/);
});
