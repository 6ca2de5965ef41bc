import assert from 'node:assert/strict';
import http from 'node:http';
import test, { type TestContext } from 'node:test';
import { serverWithBots, startServer, waitFor } from '../test-support/harness.ts';

// What the clients accept in one answer.
const CLIENT_ANSWER_LIMIT = 16 * 1024 * 1024;

async function modelServer(t: TestContext, content: string): Promise<string> {
  const server = http.createServer((req, res) => {
    req.resume();
    req.on('end', () => res.writeHead(200, { 'Content-Type': 'application/json' }).end(JSON.stringify({ choices: [{ message: { content } }] })));
  });
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  t.after(() => {
    server.closeAllConnections();
    server.close();
  });
  return `http://127.0.0.1:${(server.address() as { port: number }).port}`;
}

test('the message listing stays well under what clients accept, and a reply past its cap is cut with a note', async (t) => {
  const base = await modelServer(t, 'mot '.repeat(250_000));
  const { send, replyTo, server, device } = await serverWithBots(t, [
    { name: 'echo', kind: 'echo' },
    { name: 'bavard', kind: 'openai', baseUrl: base, model: 'm' },
  ]);
  // Each within the limits; the echo bot doubles each one.
  const long = 'é'.repeat(20_000);
  let last = '';
  for (let i = 0; i < 260; i++) last = (await send('echo', { text: long })).id;
  const listing = await server.device(device.token, 'GET', '/v1/messages');
  assert.equal(listing.status, 200);
  const bytes = Buffer.byteLength(listing.text);
  assert.ok(bytes <= CLIENT_ANSWER_LIMIT / 2, `the listing is ${bytes} bytes`);
  const ids = listing.body.messages.map((m: { id: string }) => m.id);
  assert.ok(ids.includes(last), 'the newest messages are listed');

  const { reply } = await replyTo((await send('bavard', { text: 'raconte' })).id, 10_000);
  assert.equal(reply.status, 'delivered');
  const chars = [...reply.text].length;
  assert.ok(chars <= 100_000 + 200, `the stored reply is ${chars} characters`);
  assert.match(reply.text, /mot mot/);
  assert.match(reply.text, /\n\n\[Réponse coupée : elle dépassait 100 000 caractères\.\]$/);
});

test('a pairing code that expires beyond what a timer can hold keeps the server quiet and still pairs', async (t) => {
  // 30 days: past the 2^31 ms a single timer accepts.
  const server = await startServer(t, { env: { PARVOX_PAIRING_TTL_MS: String(30 * 24 * 3600 * 1000) } });
  const code = await server.control('POST', '/internal/pairing-code');
  assert.equal(code.status, 200);
  const before = server.stdout.length;
  const paired = await server.request({ method: 'POST', path: '/v1/pair', body: { name: 'a', platform: 'linux', code: code.body.code } });
  assert.equal(paired.status, 200, paired.text);
  // The code is spent once used; a second code keeps the far expiry armed while the log is read.
  assert.equal((await server.control('POST', '/internal/pairing-code')).status, 200);
  await waitFor('the pairing in the log', () => server.stdout.includes(`Appareil appairé (${paired.body.deviceId})`));
  await new Promise((resolve) => setTimeout(resolve, 500));
  const lines = server.stdout.slice(before).split('\n').filter((l) => l !== '');
  assert.ok(lines.length < 10, `${lines.length} log lines in half a second: ${lines.slice(0, 3).join(' | ')}`);
  assert.ok(!server.stdout.includes('TimeoutOverflowWarning'), 'no timer overflow');
  const again = await server.request({ method: 'POST', path: '/v1/pair', body: { name: 'b', platform: 'linux', code: code.body.code } });
  assert.equal(again.status, 403, 'a used code is spent');
  assert.ok(Date.parse(code.body.expires) - Date.now() > 29 * 24 * 3600 * 1000);
});
