import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import fs from 'node:fs';
import path from 'node:path';
import test from 'node:test';
import { cleanEnv, freePort, makeDataDir, NODE, request, SERVER_ARGS, SERVER_ROOT, waitFor } from '../test-support/harness.ts';

// Runs the server with its stdout on a log file opened in append mode, as the app does.
async function startLogging(t: test.TestContext, env: Record<string, string> = {}) {
  const root = makeDataDir();
  t.after(() => fs.rmSync(root, { recursive: true, force: true }));
  const logDir = path.join(root, 'state', 'parvox-lead');
  fs.mkdirSync(logDir, { recursive: true, mode: 0o755 });
  fs.chmodSync(logDir, 0o755);
  const logFile = path.join(logDir, 'server.log');
  fs.writeFileSync(logFile, 'ligne d’une session précédente\n', { mode: 0o644 });
  fs.chmodSync(logFile, 0o644);
  const fd = fs.openSync(logFile, 'a');
  const port = await freePort();
  const token = 'jeton-de-controle-de-test';
  const child = spawn(NODE, SERVER_ARGS, {
    cwd: SERVER_ROOT,
    env: { ...cleanEnv(), PARVOX_PORT: String(port), PARVOX_DATA_DIR: path.join(root, 'data'), PARVOX_CONTROL_TOKEN: token, ...env },
    stdio: ['pipe', fd, fd],
  });
  fs.closeSync(fd);
  const exited = once(child, 'exit');
  t.after(() => child.kill('SIGKILL'));
  const read = () => fs.readFileSync(logFile, 'utf8');
  await waitFor('the server to listen', () => read().includes('À l’écoute sur'));
  const control = (method: string, target: string) => request(port, { method, path: target, headers: { Authorization: `Bearer ${token}` } });
  return { port, logDir, logFile, read, control, child, exited };
}

test('the log file is made private and rotated while the server runs', async (t) => {
  const server = await startLogging(t, { PARVOX_LOG_ROTATE_BYTES: '2000' });
  assert.equal(fs.statSync(server.logFile).mode & 0o777, 0o600);
  assert.equal(fs.statSync(server.logDir).mode & 0o777, 0o700);

  for (let i = 0; i < 50; i++) assert.equal((await server.control('POST', '/internal/pairing-code')).status, 200);
  const kept = `${server.logFile}.1`;
  assert.ok(fs.existsSync(kept), 'the previous log is kept beside');
  assert.equal(fs.statSync(kept).mode & 0o777, 0o600);
  assert.match(fs.readFileSync(kept, 'utf8'), /^\d{4}-.*Code d’appairage émis/m);

  const current = server.read();
  assert.ok(Buffer.byteLength(current) <= 2000 + 200, `${Buffer.byteLength(current)} bytes after rotation`);
  assert.ok(!current.includes('\0'), 'writes go on at the start of the truncated file, leaving no hole');
  assert.match(current, /^\d{4}-\d{2}-\d{2}T/);
  server.child.kill('SIGTERM');
  await server.exited;
  assert.match(server.read(), /Arrêt du serveur \(SIGTERM\)\n$/);
});

test('a client hammering with refused requests costs the log one summary line', async (t) => {
  const server = await startLogging(t);
  const before = server.read().split('\n').length;
  const paths = ['/v1/me', '/v1/messages', '/internal/devices', '/nulle-part'];
  for (let i = 0; i < 400; i++) {
    const res = await request(server.port, { path: paths[i % paths.length]!, headers: { Authorization: 'Bearer faux' } });
    assert.ok(res.status === 401 || res.status === 404, String(res.status));
  }
  server.child.kill('SIGTERM');
  await server.exited;
  const added = server.read().split('\n').slice(before - 1).filter((line) => line !== '');
  assert.deepEqual(added.map((line) => line.replace(/^\S+ /, '')), [
    '400 requêtes refusées ou inconnues (401 × 300, 404 × 100)',
    'Arrêt du serveur (SIGTERM)',
  ]);
  assert.ok(!server.read().includes('faux'));
});
