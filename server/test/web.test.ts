import assert from 'node:assert/strict';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import test from 'node:test';
import zlib from 'node:zlib';
import { deviceRoutes } from '../src/device.ts';
import { pairDevice, startServer } from '../test-support/harness.ts';

const PUBLIC = 'https://mac.tail-net.ts.net:8443';

function webDir(t: test.TestContext): string {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'parvox-web-'));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  fs.mkdirSync(path.join(dir, 'a', 'abc123'), { recursive: true });
  fs.writeFileSync(path.join(dir, 'index.html'), '<!doctype html><title>Parvox</title>' + 'x'.repeat(2000));
  fs.writeFileSync(path.join(dir, 'sw.js'), 'self.addEventListener("fetch", () => {});');
  fs.writeFileSync(path.join(dir, 'a', 'abc123', 'app.js'), 'console.log(1);'.repeat(200));
  fs.writeFileSync(path.join(dir, 'a', 'abc123', 'icon.png'), Buffer.from([0x89, 0x50, 0x4e, 0x47]));
  return dir;
}

// Only the status: an event stream is cut as soon as it answers.
function statusOf(port: number, method: string, target: string, headers: Record<string, string>, body?: string): Promise<number> {
  return new Promise((resolve, reject) => {
    const req = http.request({ host: '127.0.0.1', port, method, path: target, headers, agent: false }, (res) => {
      resolve(res.statusCode ?? 0);
      res.destroy();
    });
    req.on('error', reject);
    req.end(body);
  });
}

test('the web app is served from its directory with strict headers, long-lived hashed assets and no way out', async (t) => {
  const dir = webDir(t);
  fs.writeFileSync(path.join(os.tmpdir(), 'parvox-web-outside.txt'), 'secret');
  fs.symlinkSync(path.join(os.tmpdir(), 'parvox-web-outside.txt'), path.join(dir, 'link.txt'));
  const server = await startServer(t, { env: { PARVOX_WEB_DIR: dir } });

  const entry = await server.request({ path: '/' });
  assert.equal(entry.status, 200);
  assert.match(entry.text, /<title>Parvox<\/title>/);
  assert.equal(entry.headers['content-type'], 'text/html; charset=utf-8');
  assert.equal(entry.headers['cache-control'], 'no-cache');
  const csp = String(entry.headers['content-security-policy']);
  assert.match(csp, /script-src 'self'(;|$)/);
  assert.doesNotMatch(csp, /unsafe-inline|unsafe-eval|\*/);
  assert.equal(entry.headers['x-content-type-options'], 'nosniff');

  const again = await server.request({ path: '/', headers: { 'If-None-Match': String(entry.headers.etag) } });
  assert.equal(again.status, 304, 'a reload of an unchanged page costs no body');
  assert.equal(again.text, '');

  const worker = await server.request({ path: '/sw.js' });
  assert.equal(worker.headers['cache-control'], 'no-cache');
  assert.equal(worker.headers['content-type'], 'text/javascript; charset=utf-8');
  const asset = await server.request({ path: '/a/abc123/app.js' });
  assert.equal(asset.status, 200);
  assert.equal(asset.headers['cache-control'], 'public, max-age=31536000, immutable');

  const zipped = await new Promise<{ encoding?: string; body: Buffer }>((resolve, reject) => {
    http.get({ host: '127.0.0.1', port: server.port, path: '/a/abc123/app.js', headers: { 'Accept-Encoding': 'gzip, deflate, br' } }, (res) => {
      const chunks: Buffer[] = [];
      res.on('data', (c: Buffer) => chunks.push(c));
      res.on('end', () => resolve({ encoding: res.headers['content-encoding'], body: Buffer.concat(chunks) }));
    }).on('error', reject);
  });
  assert.equal(zipped.encoding, 'br');
  assert.equal(zlib.brotliDecompressSync(zipped.body).toString(), asset.text);
  assert.ok(zipped.body.length < asset.text.length / 4);

  const refused: [string, string, number][] = [
    ['GET', '/../package.json', 404],
    ['GET', '/a/abc123/../../../package.json', 404],
    ['GET', '/%2e%2e/%2e%2e/package.json', 404],
    ['GET', '/a%2f..%2f..%2fpackage.json', 404],
    ['GET', '/..%5c..%5cpackage.json', 404],
    ['GET', '/.hidden', 404],
    ['GET', '/index.html%00.png', 404],
    ['GET', '/%zz', 400],
    ['GET', '/link.txt', 404],
    ['GET', '/a', 404],
    ['GET', '/nope.js', 404],
    ['POST', '/', 405],
    ['PUT', '/a/abc123/app.js', 405],
  ];
  for (const [method, target, status] of refused) {
    const res = await statusOf(server.port, method, target, {});
    assert.equal(res, status, `${method} ${target}`);
  }
});

test('without its files the server says so in French, and the APIs still answer', async (t) => {
  const server = await startServer(t, { env: { PARVOX_WEB_DIR: path.join(os.tmpdir(), 'parvox-web-absent') } });
  const res = await server.request({ path: '/' });
  assert.equal(res.status, 404);
  assert.match(res.body.error.message, /application web/);
  assert.equal((await server.request({ path: '/health' })).status, 200);
});

test('every device route answers the server’s own public origin and refuses every other; the control API refuses them all', async (t) => {
  const server = await startServer(t, { env: { PARVOX_PUBLIC_URL: `${PUBLIC}/` } });
  const { token } = await pairDevice(server);
  const auth = { Authorization: `Bearer ${token}` };
  // Every route the device API has, the ones added later included.
  const routes = deviceRoutes({} as never).map((r) => ({ method: r.method, path: r.path.replace(':id', 'inconnu') }));
  assert.ok(routes.length >= 10);
  const foreign = ['https://evil.example', 'null', 'https://mac.tail-net.ts.net', 'http://mac.tail-net.ts.net:8443', 'https://mac.tail-net.ts.net:8444', 'https://mac.tail-net.ts.net.evil.example:8443', `${PUBLIC}/`];
  for (const route of routes) {
    const body = route.method === 'GET' ? undefined : '{}';
    const headers = body === undefined ? auth : { ...auth, 'Content-Type': 'application/json' };
    const own = await statusOf(server.port, route.method, route.path, { ...headers, Origin: PUBLIC }, body);
    assert.notEqual(own, 403, `${route.method} ${route.path} from the own origin`);
    for (const origin of foreign) {
      const status = await statusOf(server.port, route.method, route.path, { ...headers, Origin: origin }, body);
      assert.equal(status, 403, `${route.method} ${route.path} from ${origin}`);
    }
  }
  const control = await statusOf(server.port, 'GET', '/internal/devices', { Authorization: `Bearer ${server.token}`, Origin: PUBLIC });
  assert.equal(control, 403, 'the control API answers no page, its own server’s included');
  assert.equal(await statusOf(server.port, 'GET', '/internal/devices', { Authorization: `Bearer ${server.token}` }), 200);
});

test('without a public address every Origin is refused on the device API', async (t) => {
  const server = await startServer(t);
  const { token } = await pairDevice(server);
  assert.equal(await statusOf(server.port, 'GET', '/v1/me', { Authorization: `Bearer ${token}`, Origin: `http://127.0.0.1:${server.port}` }), 403);
  assert.equal(await statusOf(server.port, 'GET', '/v1/me', { Authorization: `Bearer ${token}` }), 200);
});
