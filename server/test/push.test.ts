import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import test, { type TestContext } from 'node:test';
import { botProgram, SERVER_ROOT, serverWithBots, waitFor } from '../test-support/harness.ts';

// The phone's rule for opening an alert, written out here and checked on the shared vectors
// before it judges what the server seals.
function open(payload: string, keyBase64: string): unknown {
  const key = Buffer.from(keyBase64, 'base64');
  const box = Buffer.from(payload.replaceAll('-', '+').replaceAll('_', '/'), 'base64');
  if (box.length < 28 || ![16, 24, 32].includes(key.length)) return null;
  try {
    const decipher = crypto.createDecipheriv(`aes-${key.length * 8}-gcm` as crypto.CipherGCMTypes, key, box.subarray(0, 12));
    decipher.setAuthTag(box.subarray(box.length - 16));
    const plain = Buffer.concat([decipher.update(box.subarray(12, box.length - 16)), decipher.final()]);
    const value = JSON.parse(plain.toString('utf8'));
    return value !== null && typeof value === 'object' && !Array.isArray(value) ? value : null;
  } catch {
    return null;
  }
}

interface Captured {
  path: string;
  authorization: string | undefined;
  body: any;
}

async function fakeRelay(t: TestContext, answer: (res: http.ServerResponse) => void) {
  const alerts: Captured[] = [];
  const relay = http.createServer((req, res) => {
    const chunks: Buffer[] = [];
    req.on('data', (c) => chunks.push(c));
    req.on('end', () => {
      alerts.push({ path: req.url ?? '', authorization: req.headers.authorization, body: JSON.parse(Buffer.concat(chunks).toString('utf8')) });
      answer(res);
    });
  });
  await new Promise<void>((resolve) => relay.listen(0, '127.0.0.1', resolve));
  t.after(() => {
    relay.closeAllConnections();
    relay.close();
  });
  return { alerts, url: `http://127.0.0.1:${(relay.address() as { port: number }).port}/relais` };
}

test('the opener of this test opens the shared vectors as the phone does', () => {
  const vectors = JSON.parse(fs.readFileSync(path.join(SERVER_ROOT, '..', 'tests', 'fixtures', 'push-vectors.json'), 'utf8'));
  for (const v of vectors) assert.deepEqual(open(v.payload, v.key), v.opens, v.note);
});

const alertsReach = (relay: { alerts: Captured[] }, count: number) => waitFor(`${count} alerts`, () => relay.alerts.length >= count);

async function pushServer(t: TestContext, answer: (res: http.ServerResponse) => void) {
  const relay = await fakeRelay(t, answer);
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'parvox-push-'));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  const say = botProgram(dir, 'say', 'let s = ""; for await (const c of process.stdin) s += c; console.log("Réponse : " + JSON.parse(s).text);');
  const setup = await serverWithBots(t, [{ name: 'say', kind: 'command', command: say }, { name: 'echo', kind: 'echo' }], { env: { PARVOX_PUSH_URL: relay.url } });
  const { server, device } = setup;
  assert.ok(device.push, 'pairing hands out a push key');
  assert.equal((await server.device(device.token, 'POST', '/v1/push-registration', { id: 'reg/1', secret: 'secret-du-relais' })).status, 204);
  return { ...setup, relay, key: device.push!.key };
}

test('a stored reply sends one sealed alert to the relay, which opens to the reply', async (t) => {
  const { send, replyTo, relay, key, channel } = await pushServer(t, (res) => res.writeHead(202).end());
  const { reply } = await replyTo((await send('say', { text: 'Bonjour' })).id);
  await alertsReach(relay, 1);
  assert.equal(relay.alerts.length, 1);
  const [alert] = relay.alerts;
  assert.equal(alert!.path, '/relais/v1/push/reg%2F1');
  assert.equal(alert!.authorization, `Bearer ${crypto.hash('sha256', 'secret-du-relais', 'hex')}`);
  assert.equal(alert!.body.kind, 'alert');
  assert.match(alert!.body.payload, /^[A-Za-z0-9_-]+$/);
  assert.deepEqual(open(alert!.body.payload, key), { title: 'SAY', body: 'Réponse : Bonjour', messageId: reply.id, channelId: channel('say') });

  // The echo bot's answer at once is a reply too.
  await send('echo', { text: 'Écho' });
  await alertsReach(relay, 2);
  assert.equal((open(relay.alerts[1]!.body.payload, key) as any).body, 'Écho');
});

test('a relay that hangs or fails neither blocks nor loses replies', async (t) => {
  const hung: http.ServerResponse[] = [];
  const { send, replyTo, relay } = await pushServer(t, (res) => hung.push(res));
  for (const text of ['un', 'deux', 'trois']) {
    const { reply } = await replyTo((await send('say', { text })).id);
    assert.equal(reply.text, `Réponse : ${text}`);
  }
  await alertsReach(relay, 3);
  for (const res of hung) res.writeHead(500).end();
  const { reply } = await replyTo((await send('say', { text: 'quatre' })).id);
  assert.equal(reply.text, 'Réponse : quatre');
  await alertsReach(relay, 4);
  assert.deepEqual(relay.alerts.map((a) => a.path), Array(4).fill('/relais/v1/push/reg%2F1'), 'one attempt per reply, none repeated');
});

test('a muted device gets no relay alert', async (t) => {
  const { server, device, send, relay, key } = await pushServer(t, (res) => res.writeHead(202).end());
  assert.equal((await server.device(device.token, 'POST', '/v1/mute', { muted: true })).status, 200);
  await send('echo', { text: 'muet' });
  assert.equal((await server.device(device.token, 'POST', '/v1/mute', { muted: false })).status, 200);
  await send('echo', { text: 'entendu' });
  await alertsReach(relay, 1);
  assert.deepEqual(relay.alerts.map((a) => (open(a.body.payload, key) as any).body), ['entendu']);
});
