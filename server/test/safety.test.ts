import assert from 'node:assert/strict';
import fs from 'node:fs';
import http from 'node:http';
import net from 'node:net';
import test from 'node:test';
import { pairDevice, startServer, type Reply, type ServerProcess } from '../test-support/harness.ts';

const KIB = 1024;
const MIB = 1024 * KIB;

function assertFrenchError(res: Reply, label: string) {
  assert.equal(typeof res.body?.error?.message, 'string', `${label}: ${res.text}`);
  assert.notEqual(res.body.error.message, '', label);
}

function assertNoCors(res: Reply, label: string) {
  for (const name of Object.keys(res.headers)) assert.ok(!name.startsWith('access-control-'), `${label}: ${name}`);
}

test('every control request is checked for proxy, Host, Origin and token, in that order', async (t) => {
  const server = await startServer(t);
  const { token: deviceToken } = await pairDevice(server);
  const port = server.port;
  const good = `Bearer ${server.token}`;

  const rows: { name: string; method?: string; path?: string; auth?: string | null; headers?: Record<string, string>; body?: string; setHost?: boolean; status: number }[] = [
    { name: 'right token', status: 200 },
    { name: 'localhost Host', headers: { Host: `localhost:${port}` }, status: 200 },
    { name: 'scheme in another case', auth: `bearer ${server.token}`, status: 200 },
    { name: 'no token', auth: null, status: 401 },
    { name: 'wrong token of the same length', auth: `Bearer ${server.token!.replace(/./, (c) => (c === 'a' ? 'b' : 'a'))}`, status: 401 },
    { name: 'token prefix', auth: `Bearer ${server.token!.slice(0, -1)}`, status: 401 },
    { name: 'token with a suffix', auth: `${good}x`, status: 401 },
    { name: 'bare token', auth: server.token, status: 401 },
    { name: 'a device token', auth: `Bearer ${deviceToken}`, status: 401 },
    { name: 'foreign Host', headers: { Host: `evil.example:${port}` }, status: 403 },
    { name: 'Host without port', headers: { Host: '127.0.0.1' }, status: 403 },
    { name: 'Host with another port', headers: { Host: `127.0.0.1:${port + 1}` }, status: 403 },
    { name: 'Host in capitals', headers: { Host: `LOCALHOST:${port}` }, status: 403 },
    { name: 'tailnet Host', headers: { Host: 'mac.tail-net.ts.net:8443' }, status: 403 },
    { name: 'no Host at all', setHost: false, status: 403 },
    { name: 'X-Forwarded-For', headers: { 'X-Forwarded-For': '100.64.0.2' }, status: 403 },
    { name: 'X-Forwarded-Host', headers: { 'X-Forwarded-Host': `127.0.0.1:${port}` }, status: 403 },
    { name: 'Tailscale- header', headers: { 'Tailscale-User-Login': 'a@b.c' }, status: 403 },
    { name: 'Tailscale- header, odd case', headers: { 'tAiLsCaLe-Funnel-Request': '?1' }, status: 403 },
    { name: 'proxy header without token', auth: null, headers: { 'X-Forwarded-For': '1.2.3.4' }, status: 403 },
    { name: 'Origin', headers: { Origin: 'https://evil.example' }, status: 403 },
    { name: 'Origin null without token', auth: null, headers: { Origin: 'null' }, status: 403 },
    { name: 'unknown control path', path: '/internal/nope', status: 404 },
    { name: 'unknown control path without token', path: '/internal/nope', auth: null, status: 401 },
    { name: 'bare /internal without token', path: '/internal', auth: null, status: 401 },
    { name: 'wrong method', method: 'DELETE', status: 405 },
    { name: 'preflight', method: 'OPTIONS', headers: { Origin: 'https://evil.example', 'Access-Control-Request-Method': 'PUT' }, status: 403 },
    { name: 'revoke of an unknown id', method: 'POST', path: '/internal/devices/inconnu/revoke', status: 404 },
    { name: 'revoke from a web page', method: 'POST', path: '/internal/devices/inconnu/revoke', headers: { Origin: 'http://127.0.0.1' }, status: 403 },
    { name: 'pairing code through the tailnet', method: 'POST', path: '/internal/pairing-code', headers: { Host: 'mac.ts.net', 'Tailscale-User-Name': 'x' }, status: 403 },
    { name: 'channel save with malformed JSON', method: 'PUT', path: '/internal/channels', body: '{', status: 400 },
    { name: 'health from anywhere', path: '/health', auth: null, headers: { Host: 'evil.example', Origin: 'https://evil.example', 'X-Forwarded-For': '1.2.3.4' }, status: 200 },
    { name: 'health with the wrong method', method: 'POST', path: '/health', auth: null, status: 405 },
    { name: 'device API from a web page', path: '/v1/channels', auth: `Bearer ${deviceToken}`, headers: { Origin: 'https://evil.example' }, status: 403 },
    { name: 'device API through the tailnet proxy', path: '/v1/channels', auth: `Bearer ${deviceToken}`, headers: { Host: 'mac.ts.net:8443', 'X-Forwarded-For': '100.64.0.2', 'Tailscale-User-Login': 'a@b.c' }, status: 200 },
    { name: 'unknown path', path: '/admin', auth: null, status: 404 },
    { name: 'path that walks up', path: '/v1/../internal/devices', auth: null, status: 401 },
  ];

  for (const row of rows) {
    const headers: Record<string, string> = { ...row.headers };
    const auth = row.auth === undefined ? good : row.auth;
    if (auth !== null) headers.Authorization = auth;
    const res = await server.request({
      method: row.method || 'GET',
      path: row.path || '/internal/devices',
      headers,
      body: row.body,
      setHost: row.setHost,
    });
    assert.equal(res.status, row.status, `${row.name}: ${res.text}`);
    assertNoCors(res, row.name);
    if (row.status >= 400) assertFrenchError(res, row.name);
  }
});

test('without a configured control token every control request is refused', async (t) => {
  for (const token of ['', null]) {
    const server = await startServer(t, { token });
    for (const [method, path] of [
      ['GET', '/internal/devices'],
      ['POST', '/internal/pairing-code'],
      ['PUT', '/internal/channels'],
    ]) {
      for (const auth of [undefined, 'Bearer ', 'Bearer x']) {
        const headers: Record<string, string> = auth === undefined ? {} : { Authorization: auth };
        const res = await server.request({ method, path, headers, body: method === 'PUT' ? { channels: [] } : undefined });
        assert.equal(res.status, 401, `${JSON.stringify(token)} ${method} ${path} ${auth}`);
        assert.match(res.body.error.message, /jeton de contrôle n’est pas configuré/i);
      }
    }
    assert.equal((await server.request({ path: '/health' })).status, 200);
  }
});

// The most a loopback connection's two socket buffers may hold (receive and send, as tuned).
function socketBufferBytes(): number {
  const max = (file: string) => Number(fs.readFileSync(file, 'utf8').trim().split(/\s+/)[2]);
  return max('/proc/sys/net/ipv4/tcp_rmem') + max('/proc/sys/net/ipv4/tcp_wmem');
}

function channelsBodyOfSize(size: number) {
  const shell = JSON.stringify({ channels: [{ name: '', target: 'echo' }] });
  return JSON.stringify({ channels: [{ name: 'x'.repeat(size - shell.length), target: 'echo' }] });
}

// Sends the body in chunks without Content-Length and stops once the server has answered.
// A write can fail once the server hangs up; the answer that came before still counts. On a
// busy machine the reset of the hang-up can also take the answer with it, unread: the
// connection cut while sending is then what is left to see (cut: true, status 0).
function streamUntilAnswered(
  server: ServerProcess,
  { method, path, headers, chunk, maxBytes }: { method: string; path: string; headers: Record<string, string>; chunk: Buffer; maxBytes: number },
): Promise<{ status: number; body: any; sent: number; cut: boolean }> {
  return new Promise((resolve, reject) => {
    const req = http.request({ host: '127.0.0.1', port: server.port, method, path, headers, agent: false });
    let sent = 0;
    let answered = false;
    req.on('response', (res) => {
      answered = true;
      const chunks: Buffer[] = [];
      res.on('data', (c: Buffer) => chunks.push(c));
      res.on('end', () => resolve({ status: res.statusCode ?? 0, body: JSON.parse(Buffer.concat(chunks).toString()), sent, cut: false }));
    });
    req.on('error', (err: NodeJS.ErrnoException) => {
      const cut = err.code === 'EPIPE' || err.code === 'ECONNRESET';
      setTimeout(() => answered || (cut ? resolve({ status: 0, body: null, sent, cut }) : reject(err)), 1000);
    });
    const pump = () => {
      if (answered) return;
      if (sent >= maxBytes) return req.end();
      sent += chunk.length;
      req.write(chunk, (err) => err || setImmediate(pump));
    };
    pump();
  });
}

test('bodies are limited to 64 KiB, to 4 MiB for messages and for the channels (10 000 of them fit)', async (t) => {
  const server = await startServer(t);
  const { token } = await pairDevice(server);
  await server.control('PUT', '/internal/channels', { channels: [{ name: 'Autre', target: 'autre' }] });

  const atLimit = channelsBodyOfSize(4 * MIB);
  assert.equal(Buffer.byteLength(atLimit), 4 * MIB);
  assert.equal((await server.control('PUT', '/internal/channels', atLimit)).status, 200);

  const overLimit = await server.control('PUT', '/internal/channels', channelsBodyOfSize(4 * MIB + 1));
  assert.equal(overLimit.status, 413);
  assertFrenchError(overLimit, '413');

  const many = Array.from({ length: 10_000 }, (_, i) => ({ name: `Canal numéro ${i} du bot`, target: `bot-de-test-${i}` }));
  const saved = await server.control('PUT', '/internal/channels', { channels: many });
  assert.equal(saved.status, 200, saved.text);
  assert.equal(saved.body.channels.length, 10_000);
  const seeTooBig = await server.control('POST', '/internal/pairing-code', 'x'.repeat(64 * KIB + 1));
  assert.equal(seeTooBig.status, 413, 'the other control calls keep 64 KiB');

  // The server reads 1 MiB past the limit at most; beyond that the client's writes only fill the
  // kernel's buffers (tens of MiB on loopback), which a busy machine leaves time to fill before
  // the answer is read. Twice that is offered, so a server that read it all would be caught.
  const bound = 4 * MIB + 1 * MIB + socketBufferBytes() + 16 * KIB;
  const streamed = await streamUntilAnswered(server, {
    method: 'PUT',
    path: '/internal/channels',
    headers: { Authorization: `Bearer ${server.token}`, 'Content-Type': 'application/json' },
    chunk: Buffer.alloc(16 * KIB, 0x20),
    maxBytes: 2 * bound,
  });
  assert.ok(streamed.status === 413 || streamed.cut, `413 or the connection cut, not ${streamed.status}`);
  assert.ok(streamed.sent < bound, `refused while streaming, after ${streamed.sent} bytes (bound ${bound})`);

  // The pairing call is open, so its limit must hold before any token is checked.
  const pair = await server.request({ method: 'POST', path: '/v1/pair', body: JSON.stringify({ name: 'x'.repeat(70 * KIB) }) });
  assert.equal(pair.status, 413);

  const audio = Buffer.alloc(2 * MIB, 7).toString('base64');
  const big = await server.device(token, 'POST', '/v1/messages', { audioBase64: audio });
  assert.equal(big.status, 201, big.text);

  const tooBig = await server.device(token, 'POST', '/v1/messages', { audioBase64: 'A'.repeat(4 * MIB) });
  assert.equal(tooBig.status, 413);
  const seenTooBig = await server.device(token, 'POST', '/v1/seen', { pad: 'x'.repeat(64 * KIB) });
  assert.equal(seenTooBig.status, 413);

  assert.equal((await server.control('GET', '/internal/devices')).status, 200);
});

test('malformed requests get 400 and the server keeps serving', async (t) => {
  const server = await startServer(t);
  const { token } = await pairDevice(server);
  const bodies = ['{', '{"text":"a",}', '[]', '"texte"', 'null', '42', Buffer.from([0xff, 0xfe, 0x7b])];
  for (const body of bodies) {
    const res = await server.device(token, 'POST', '/v1/messages', body);
    assert.equal(res.status, 400, String(body));
    assertFrenchError(res, String(body));
    assert.equal((await server.request({ path: '/health' })).status, 200);
  }

  // A request line that is not HTTP at all.
  const garbage = await new Promise<string>((resolve) => {
    const socket = net.connect(server.port, '127.0.0.1', () => socket.end('NOT HTTP\r\n\r\n'));
    let text = '';
    socket.on('data', (c) => (text += c));
    socket.on('close', () => resolve(text));
  });
  assert.match(garbage, /^HTTP\/1\.1 400/);
  assert.equal((await server.device(token, 'GET', '/v1/messages')).status, 200);
});

test('a client that never finishes its headers is cut off while others are served', { timeout: 30_000 }, async (t) => {
  const server = await startServer(t);
  const socket = net.connect(server.port, '127.0.0.1');
  socket.write('GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\n');
  let answer = '';
  socket.on('data', (c) => (answer += c));
  const closed = new Promise((resolve) => socket.on('close', resolve));

  assert.equal((await server.request({ path: '/health' })).status, 200);
  await closed;
  assert.match(answer, /^HTTP\/1\.1 408 /);
  assert.match(answer, /"message":"[^"]+"/);
});
