import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import test from 'node:test';
import { DB_FILE, makeDataDir, pairDevice, PAUSED_LEAD, query, startServer, writeBots } from '../test-support/harness.ts';

const DISK_FULL = 'Le disque est plein : la modification n’a pas été enregistrée.';

// Writes to `file` until the file system says there is no room left.
function fillUp(file: string): void {
  const fd = fs.openSync(file, 'w');
  const chunk = Buffer.alloc(16 * 1024, 1);
  try {
    for (;;) fs.writeSync(fd, chunk);
  } catch (err) {
    if ((err as NodeJS.ErrnoException).code !== 'ENOSPC') throw err;
  } finally {
    fs.closeSync(fd);
  }
}

test('a full disk answers 507, keeps what was acknowledged, and a revoke goes through once there is a little room', async (t) => {
  if (process.getuid?.() !== 0) {
    t.skip('needs root to mount a small tmpfs');
    return;
  }
  const mountPoint = makeDataDir();
  execFileSync('mount', ['-t', 'tmpfs', '-o', 'size=6m,mode=0700', 'tmpfs', mountPoint]);
  t.after(() => {
    execFileSync('umount', ['-l', mountPoint]);
    fs.rmSync(mountPoint, { recursive: true, force: true });
  });
  const dataDir = path.join(mountPoint, 'data');
  const server = await startServer(t, { dataDir });
  writeBots(dataDir, [PAUSED_LEAD]);
  await server.control('PUT', '/internal/channels', { channels: [{ name: 'Lead', target: 'lead' }] });
  const victim = await pairDevice(server);
  const { token } = await pairDevice(server);

  const filler = path.join(mountPoint, 'filler');
  fillUp(filler);

  const audio = await server.device(token, 'POST', '/v1/messages', { audioBase64: Buffer.alloc(100_000, 3).toString('base64') });
  assert.equal(audio.status, 507, audio.text);
  assert.equal(audio.body.error.message, DISK_FULL);

  const acked: string[] = [];
  const text = 'é'.repeat(19_000);
  for (let i = 0; i < 500; i++) {
    const res = await server.device(token, 'POST', '/v1/messages', { text: `${i} ${text}` });
    if (res.status === 507) break;
    assert.equal(res.status, 201, res.text.slice(0, 200));
    acked.push(res.body.id);
  }
  const full = await server.control('PUT', '/internal/channels', { channels: [{ name: 'Lead', target: 'lead' }, { name: 'Autre', target: 'x' }] });
  assert.equal(full.status, 507, 'the disk did fill up');
  assert.equal(full.body.error.message, DISK_FULL);
  assert.doesNotMatch(server.stdout, /Erreur interne/);
  assert.equal((await server.request({ path: '/health' })).status, 200);
  assert.equal((await server.device(token, 'GET', '/v1/me')).status, 200, 'reads still work');

  // Room for one small transaction is enough for a revoke.
  fs.truncateSync(filler, Math.max(0, fs.statSync(filler).size - 256 * 1024));
  assert.equal((await server.control('POST', `/internal/devices/${victim.deviceId}/revoke`)).status, 200);
  assert.equal((await server.device(victim.token, 'GET', '/v1/me')).status, 401);

  await server.stop('SIGKILL');
  fs.rmSync(filler);
  const again = await startServer(t, { dataDir });
  const ids = new Set((await again.device(token, 'GET', '/v1/messages')).body.messages.map((m: any) => m.id));
  for (const id of acked) assert.ok(ids.has(id), `acknowledged message ${id} lost`);
  assert.ok((await again.control('GET', '/internal/devices')).body.devices[0].revoked_at);
  assert.equal(fs.readdirSync(path.join(dataDir, 'audio')).length, 0, 'no file left by the refused recording');
});

test('a data directory removed while running is made again at the next write, with nothing lost', async (t) => {
  const root = makeDataDir();
  t.after(() => fs.rmSync(root, { recursive: true, force: true }));
  const dataDir = path.join(root, 'server');
  const server = await startServer(t, { dataDir });
  writeBots(dataDir, [PAUSED_LEAD]);
  await server.control('PUT', '/internal/channels', { channels: [{ name: 'Lead', target: 'lead' }] });
  const { token, deviceId } = await pairDevice(server);
  const sent = await server.device(token, 'POST', '/v1/messages', { text: 'avant' });

  fs.rmSync(root, { recursive: true, force: true });
  // Reads still come from the open database.
  assert.equal((await server.device(token, 'GET', '/v1/messages')).body.messages.length, 1);

  const after = await server.device(token, 'POST', '/v1/messages', { text: 'après', audioBase64: 'AAEC' });
  assert.equal(after.status, 201, after.text);
  assert.equal(fs.statSync(dataDir).mode & 0o777, 0o700);
  assert.equal(fs.statSync(path.join(dataDir, DB_FILE)).mode & 0o777, 0o600);
  assert.deepEqual(fs.readFileSync(path.join(dataDir, 'audio', `${after.body.id}.bin`)), Buffer.from([0, 1, 2]));
  assert.equal((await server.control('PUT', '/internal/channels', { channels: [{ name: 'Lead 2', target: 'lead' }] })).status, 200);

  await server.stop('SIGKILL');
  writeBots(dataDir, [PAUSED_LEAD]);
  const again = await startServer(t, { dataDir });
  assert.deepEqual((await again.device(token, 'GET', '/v1/messages')).body.messages.map((m: any) => m.id), [sent.body.id, after.body.id]);
  assert.equal((await again.control('GET', '/internal/devices')).body.devices[0].id, deviceId);
  assert.equal((await again.control('GET', '/internal/channels')).body.channels[0].name, 'Lead 2');
});

test('audio files that no message names and leftover temp files are removed at start', async (t) => {
  const dataDir = makeDataDir();
  t.after(() => fs.rmSync(dataDir, { recursive: true, force: true }));
  const first = await startServer(t, { dataDir });
  const { token } = await pairDevice(first);
  const kept = (await first.device(token, 'POST', '/v1/messages', { audioBase64: 'AAEC' })).body.id;
  const textOnly = (await first.device(token, 'POST', '/v1/messages', { text: 'sans audio' })).body.id;
  await first.stop();

  const audio = path.join(dataDir, 'audio');
  const strays = ['orphelin.bin', `${textOnly}.bin`, `.${kept}.bin.123.0.tmp`, 'notes.txt'];
  for (const name of strays) fs.writeFileSync(path.join(audio, name), 'x');
  await startServer(t, { dataDir });
  assert.deepEqual(fs.readdirSync(audio), [`${kept}.bin`]);
  assert.equal(query(dataDir, 'SELECT count(*) AS n FROM messages')[0].n, 2);
});
