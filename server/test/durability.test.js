'use strict';
const test = require('node:test');
const assert = require('node:assert/strict');
const { spawn } = require('node:child_process');
const { once } = require('node:events');
const fs = require('node:fs');
const path = require('node:path');
const { startServer, pairDevice, makeDataDir } = require('../test-support/harness.js');

function within(promise, ms, what) {
  let timer;
  const timeout = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`${what} took more than ${ms} ms`)), ms);
  });
  return Promise.race([promise, timeout]).finally(() => clearTimeout(timer));
}

test('a kill -9 in the middle of a stream of writes loses nothing that was acknowledged', async (t) => {
  const server = await startServer(t);
  const { token } = await pairDevice(server);
  const acked = { devices: [], channels: -1, messages: [] };
  let running = true;

  // Each loop stops at its first failed request: that is the kill.
  const loop = async (step) => {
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
  let version = 0;
  const channels = () =>
    loop(async () => {
      const v = version++;
      const res = await server.control('PUT', '/internal/channels', { channels: [{ name: `v${v}`, target: 'echo' }] });
      if (res.status === 200) acked.channels = v;
    });
  let count = 0;
  const messages = () =>
    loop(async () => {
      const text = `m${count++}`;
      const res = await server.device(token, 'POST', '/v1/messages', { text });
      if (res.status === 201) acked.messages.push(text);
    });

  const loops = [pairing(), pairing(), pairing(), channels(), messages(), messages()];
  const deadline = Date.now() + 5000;
  while ((acked.devices.length < 30 || acked.channels < 30 || acked.messages.length < 30) && Date.now() < deadline) {
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
  server.child.kill('SIGKILL');
  await server.exited;
  running = false;
  await Promise.all(loops);
  assert.ok(acked.devices.length >= 10 && acked.channels >= 10 && acked.messages.length >= 10, JSON.stringify(acked).slice(0, 200));

  const state = JSON.parse(fs.readFileSync(server.statePath(), 'utf8'));
  assert.ok(Array.isArray(state.devices));

  const again = await startServer(t, { dataDir: server.dataDir });
  const ids = new Set((await again.control('GET', '/internal/devices')).body.devices.map((d) => d.id));
  for (const id of acked.devices) assert.ok(ids.has(id), `device ${id} lost`);
  const [channel] = (await again.control('GET', '/internal/channels')).body.channels;
  // The write in flight at the kill may or may not have landed.
  assert.ok([`v${acked.channels}`, `v${acked.channels + 1}`].includes(channel.name), `${channel.name} after v${acked.channels}`);
  const texts = new Set((await again.device(token, 'GET', '/v1/messages')).body.messages.map((m) => m.text));
  for (const text of acked.messages) assert.ok(texts.has(text), `message ${text} lost`);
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
    assert.equal(fs.existsSync(leftover), false, 'temp files of a killed write are removed');
    assert.equal((await server.control('PUT', '/internal/channels', { channels: [{ name: 'A', target: 'a' }] })).status, 200);
    assert.equal(server.readState().channels.length, 1);
  }
});

test('the data directory and every file in it are private to the user', async (t) => {
  const root = makeDataDir();
  t.after(() => fs.rmSync(root, { recursive: true, force: true }));
  const dataDir = path.join(root, 'parvox-lead', 'server');
  const server = await startServer(t, { dataDir, env: { PARVOX_PUSH_URL: 'https://push.example' } });
  await pairDevice(server);
  assert.equal(fs.statSync(dataDir).mode & 0o777, 0o700);
  for (const name of ['state.json', 'bots.json']) {
    assert.equal(fs.statSync(path.join(dataDir, name)).mode & 0o777, 0o600, name);
  }
});

test('the server exits cleanly on SIGTERM and SIGINT', async (t) => {
  for (const signal of ['SIGTERM', 'SIGINT']) {
    const server = await startServer(t);
    const { code } = await within(server.stop(signal), 5000, signal);
    assert.equal(code, 0, signal);
  }
});

test('the server exits once its parent process is gone', async (t) => {
  const parent = spawn(process.execPath, ['-e', 'setInterval(() => {}, 1000)'], { stdio: 'ignore' });
  t.after(() => parent.kill('SIGKILL'));
  const server = await startServer(t, { env: { PARVOX_PARENT_PID: String(parent.pid) } });

  // A live parent keeps it running past a few checks.
  await new Promise((resolve) => setTimeout(resolve, 1500));
  assert.equal((await server.request({ path: '/health' })).status, 200);

  parent.kill('SIGKILL');
  await once(parent, 'exit');
  const { code } = await within(server.exited, 5000, 'exit after the parent died');
  assert.equal(code, 0);
  assert.match(server.stdout, /parent/);
});
