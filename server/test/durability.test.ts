import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import fs from 'node:fs';
import path from 'node:path';
import test from 'node:test';
import {
  cleanEnv,
  DB_FILE,
  freePort,
  makeDataDir,
  NODE,
  pairDevice,
  query,
  SERVER_ARGS,
  SERVER_ROOT,
  startServer,
  waitFor,
  type ServerProcess,
} from '../test-support/harness.ts';

function within<T>(promise: Promise<T>, ms: number, what: string): Promise<T> {
  let timer: NodeJS.Timeout | undefined;
  const timeout = new Promise<never>((_, reject) => {
    timer = setTimeout(() => reject(new Error(`${what} took more than ${ms} ms`)), ms);
  });
  return Promise.race([promise, timeout]).finally(() => clearTimeout(timer));
}

interface Acked {
  devices: string[];
  channels: number;
  messages: string[];
}

// Writes of every kind from several clients at once until enough were acknowledged, then
// a SIGKILL. Each loop stops at its first failed request: that is the kill.
async function writeThenKill(server: ServerProcess, token: string, acked: Acked, round: number): Promise<void> {
  let running = true;
  const loop = async (step: () => Promise<void>) => {
    try {
      while (running) await step();
    } catch {
      // connection refused or reset by the kill
    }
  };
  const pairing = () =>
    loop(async () => {
      const issued = await server.control('POST', '/internal/pairing-code');
      const paired = await server.request({ method: 'POST', path: '/v1/pair', body: { name: 'x', platform: 'ios', code: issued.body.code } });
      if (paired.status === 200) acked.devices.push(paired.body.deviceId);
    });
  const channels = () =>
    loop(async () => {
      const v = acked.channels + 1;
      const res = await server.control('PUT', '/internal/channels', { channels: [{ name: `v${v}`, target: 'echo' }] });
      if (res.status === 200) acked.channels = v;
    });
  let count = 0;
  const messages = () =>
    loop(async () => {
      const text = `r${round}m${count++}`;
      const res = await server.device(token, 'POST', '/v1/messages', { text, audioBase64: count % 3 ? undefined : 'AAEC' });
      if (res.status === 201) acked.messages.push(text);
    });

  const start = { devices: acked.devices.length, channels: acked.channels, messages: acked.messages.length };
  const loops = [pairing(), pairing(), channels(), messages(), messages()];
  const enough = () =>
    acked.devices.length - start.devices >= 15 && acked.channels - start.channels >= 15 && acked.messages.length - start.messages >= 15;
  await waitFor('writes to be acknowledged', enough, 30_000);
  server.child.kill('SIGKILL');
  await server.exited;
  running = false;
  await Promise.all(loops);
}

test('kill -9 in the middle of streams of writes, round after round, loses nothing acknowledged', async (t) => {
  const first = await startServer(t);
  const dataDir = first.dataDir;
  const { token } = await pairDevice(first);
  const acked: Acked = { devices: [], channels: 0, messages: [] };
  let server = first;
  for (let round = 0; round < 4; round++) {
    await writeThenKill(server, token, acked, round);
    server = await startServer(t, { dataDir });

    const ids = new Set((await server.control('GET', '/internal/devices')).body.devices.map((d: any) => d.id));
    for (const id of acked.devices) assert.ok(ids.has(id), `round ${round}: device ${id} lost`);
    const [channel] = (await server.control('GET', '/internal/channels')).body.channels;
    // The write in flight at the kill may or may not have landed.
    assert.ok([`v${acked.channels}`, `v${acked.channels + 1}`].includes(channel.name), `round ${round}: ${channel.name} after v${acked.channels}`);
    if (channel.name !== `v${acked.channels}`) acked.channels++;
    const texts = new Set((await server.device(token, 'GET', '/v1/messages')).body.messages.map((m: any) => m.text));
    for (const text of acked.messages) assert.ok(texts.has(text), `round ${round}: message ${text} lost`);
  }
  // Every message that says it has audio still has its file.
  for (const { id } of query(dataDir, 'SELECT id FROM messages WHERE has_audio = 1')) {
    assert.ok(fs.existsSync(path.join(dataDir, 'audio', `${id}.bin`)), `audio of ${id}`);
  }
  assert.equal(query(dataDir, 'PRAGMA integrity_check')[0].integrity_check, 'ok');
});

test('an unreadable state file is set aside and the server starts empty', async (t) => {
  const contents = ['', '{"devices": [', '[]', 'null', '{"devices":{},"channels":[],"messages":[]}'];
  for (const content of contents) {
    const dataDir = makeDataDir();
    t.after(() => fs.rmSync(dataDir, { recursive: true, force: true }));
    fs.writeFileSync(path.join(dataDir, 'state.json'), content);
    const leftover = path.join(dataDir, '.state.json.999.0.tmp');
    fs.writeFileSync(leftover, '{');

    const server = await startServer(t, { dataDir });
    assert.deepEqual((await server.control('GET', '/internal/devices')).body, { devices: [] }, content);
    assert.equal(fs.readFileSync(path.join(dataDir, 'state.json.corrupt'), 'utf8'), content);
    assert.equal(fs.existsSync(path.join(dataDir, 'state.json')), false);
    assert.equal(fs.existsSync(leftover), false, 'temp files of a killed write are removed');
    assert.equal((await server.control('PUT', '/internal/channels', { channels: [{ name: 'A', target: 'a' }] })).status, 200);
    assert.equal(query(dataDir, 'SELECT count(*) AS n FROM channels')[0].n, 1);
  }
});

test('the data directory and every file in it are private to the user', async (t) => {
  const root = makeDataDir();
  t.after(() => fs.rmSync(root, { recursive: true, force: true }));
  const dataDir = path.join(root, 'parvox-lead', 'server');
  fs.mkdirSync(dataDir, { recursive: true, mode: 0o755 });
  const server = await startServer(t, { dataDir, env: { PARVOX_PUSH_URL: 'https://push.example' } });
  const { token } = await pairDevice(server);
  await server.device(token, 'POST', '/v1/messages', { audioBase64: 'AAEC' });
  assert.equal(fs.statSync(dataDir).mode & 0o777, 0o700);
  assert.equal(fs.statSync(path.join(dataDir, 'audio')).mode & 0o777, 0o700);
  const files = [DB_FILE, `${DB_FILE}-wal`, `${DB_FILE}-shm`, 'bots.json', ...fs.readdirSync(path.join(dataDir, 'audio')).map((f) => `audio/${f}`)];
  for (const name of files) assert.equal(fs.statSync(path.join(dataDir, name)).mode & 0o777, 0o600, name);
});

test('the server exits cleanly on SIGTERM and SIGINT', async (t) => {
  for (const signal of ['SIGTERM', 'SIGINT'] as const) {
    const server = await startServer(t);
    const { code } = await within(server.stop(signal), 5000, signal);
    assert.equal(code, 0, signal);
  }
});

test('the server exits once the pipe on its stdin closes', async (t) => {
  const server = await startServer(t, { stdin: 'pipe' });
  assert.equal((await server.request({ path: '/health' })).status, 200);
  assert.doesNotMatch(server.stdout, /sans tube/);
  server.child.stdin!.end();
  const { code } = await within(server.exited, 5000, 'exit after stdin closed');
  assert.equal(code, 0);
  assert.match(server.stdout, /parent/);
});

test('the server exits once its parent process is killed', async (t) => {
  const dataDir = makeDataDir();
  t.after(() => fs.rmSync(dataDir, { recursive: true, force: true }));
  const logFile = path.join(dataDir, 'server.log');
  const port = await freePort();
  // The parent holds the other end of the server's stdin, as the app does, and is then killed.
  const parentCode = `
    const fs = require('node:fs');
    const out = fs.openSync(${JSON.stringify(logFile)}, 'a');
    const child = require('node:child_process').spawn(process.execPath, ${JSON.stringify(SERVER_ARGS)}, {
      cwd: ${JSON.stringify(SERVER_ROOT)}, stdio: ['pipe', out, out],
      env: { ...process.env, PARVOX_PARENT_PID: String(process.pid) },
    });
    process.stdout.write(String(child.pid) + '\\n');
    setInterval(() => {}, 60_000);
  `;
  const parent = spawn(NODE, ['-e', parentCode], {
    env: { ...cleanEnv(), PARVOX_PORT: String(port), PARVOX_DATA_DIR: path.join(dataDir, 'data'), PARVOX_CONTROL_TOKEN: 'x' },
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  t.after(() => parent.kill('SIGKILL'));
  const [line] = (await once(parent.stdout!, 'data')) as [Buffer];
  const serverPid = Number(line.toString().trim());
  const alive = () => {
    try {
      process.kill(serverPid, 0);
      return true;
    } catch {
      return false;
    }
  };
  t.after(() => alive() && process.kill(serverPid, 'SIGKILL'));
  const log = () => (fs.existsSync(logFile) ? fs.readFileSync(logFile, 'utf8') : '');
  await waitFor('the server to listen', () => log().includes('À l’écoute sur'));

  parent.kill('SIGKILL');
  await once(parent, 'exit');
  await waitFor('the server to exit', () => !alive());
  assert.match(log(), /Arrêt du serveur \(processus parent disparu\)/);
});

test('a parent that is already gone at start stops the server at once', async (t) => {
  const gone = spawn(NODE, ['-e', ''], { stdio: 'ignore' });
  await once(gone, 'exit');
  const port = await freePort();
  const dataDir = makeDataDir();
  t.after(() => fs.rmSync(dataDir, { recursive: true, force: true }));
  const child = spawn(NODE, SERVER_ARGS, {
    cwd: SERVER_ROOT,
    env: { ...cleanEnv(), PARVOX_PORT: String(port), PARVOX_DATA_DIR: dataDir, PARVOX_PARENT_PID: String(gone.pid) },
    stdio: ['pipe', 'pipe', 'pipe'],
  });
  let out = '';
  child.stdout.on('data', (c) => (out += c));
  const [code] = (await within(once(child, 'exit'), 10_000, 'exit')) as [number];
  assert.equal(code, 0);
  assert.match(out, /parent/);
  assert.doesNotMatch(out, /À l’écoute/);
});
