import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import type { Readable } from 'node:stream';
import test from 'node:test';
import { cleanEnv, freePort, makeDataDir, NODE, request, SERVER_ARGS, SERVER_ROOT } from '../test-support/harness.ts';

// Resolves with what the pipe carried up to its end.
function readAll(stream: Readable): Promise<string> {
  return new Promise((resolve, reject) => {
    let text = '';
    stream.setEncoding('utf8');
    stream.on('data', (chunk: string) => (text += chunk));
    stream.once('end', () => resolve(text));
    stream.once('error', reject);
  });
}

test('the server says "ready" on the pipe it was given once it listens, closes it, and leaves its compile cache', async (t) => {
  const dataDir = makeDataDir();
  const cache = fs.mkdtempSync(path.join(os.tmpdir(), 'parvox-compile-cache-'));
  t.after(() => {
    fs.rmSync(dataDir, { recursive: true, force: true });
    fs.rmSync(cache, { recursive: true, force: true });
  });
  // The free port can be taken by someone else before the server binds it: try again then.
  let port = 0;
  let said = '';
  for (let attempt = 0; attempt < 3 && said === ''; attempt++) {
    port = await freePort();
    const child = spawn(NODE, SERVER_ARGS, {
      cwd: SERVER_ROOT,
      env: { ...cleanEnv(), PARVOX_PORT: String(port), PARVOX_DATA_DIR: dataDir, PARVOX_CONTROL_TOKEN: 't', PARVOX_READY_FD: '3', NODE_COMPILE_CACHE: cache },
      stdio: ['pipe', 'pipe', 'ignore', 'pipe'],
    });
    t.after(() => child.kill('SIGKILL'));
    const out = readAll(child.stdout!);
    // The end of the stream is the server closing its end: a server that kept it would hang here.
    said = await readAll(child.stdio[3] as Readable);
    if (said === '') {
      // Only a server that ends at once may be retried; one still running said nothing and kept going.
      const ended = child.exitCode !== null || child.signalCode !== null
        || await new Promise<boolean>((resolve) => { child.once('exit', () => resolve(true)); setTimeout(() => resolve(false), 5000); });
      const log = ended ? await out : '';
      if (!log.includes('EADDRINUSE')) assert.fail(`the server said nothing on its pipe${ended ? `:\n${log}` : ' and went on running'}`);
    }
  }
  assert.equal(said, 'ready\n');
  assert.equal((await request(port, { path: '/health' })).status, 200, 'ready means answering');
  const cached = fs.readdirSync(cache, { recursive: true }).length;
  assert.ok(cached > 1, 'the compile cache is written at start, not only at a clean exit');
});

test('a ready pipe that is not a usable descriptor changes nothing', async (t) => {
  for (const fd of ['1', 'x', '99']) {
    const dataDir = makeDataDir();
    t.after(() => fs.rmSync(dataDir, { recursive: true, force: true }));
    const port = await freePort();
    const child = spawn(NODE, SERVER_ARGS, {
      cwd: SERVER_ROOT,
      env: { ...cleanEnv(), PARVOX_PORT: String(port), PARVOX_DATA_DIR: dataDir, PARVOX_CONTROL_TOKEN: 't', PARVOX_READY_FD: fd },
      stdio: ['pipe', 'pipe', 'pipe'],
    });
    t.after(() => child.kill('SIGKILL'));
    const out = readAll(child.stdout!);
    let health = 0;
    for (let i = 0; i < 300 && health !== 200; i++) {
      health = await request(port, { path: '/health' }).then((r) => r.status, () => 0);
      if (health !== 200) await new Promise((resolve) => setTimeout(resolve, 50));
    }
    assert.equal(health, 200, `PARVOX_READY_FD=${fd}`);
    child.kill('SIGTERM');
    assert.ok(!(await out).includes('ready\n'), `nothing written to the standard output for PARVOX_READY_FD=${fd}`);
  }
});
