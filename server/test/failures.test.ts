import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import test from 'node:test';
import { cleanEnv, freePort, makeDataDir, NODE, request, SERVER_ROOT, waitFor } from '../test-support/harness.ts';

// The real server with test-support/faults.ts preloaded: its control event stream fails on demand.
async function startFaulty(t: test.TestContext) {
  const root = makeDataDir();
  t.after(() => fs.rmSync(root, { recursive: true, force: true }));
  const port = await freePort();
  const token = 'jeton-de-controle-de-test';
  const child = spawn(
    NODE,
    ['--disable-warning=ExperimentalWarning', '--import', './test-support/faults.ts', 'src/main.ts'],
    {
      cwd: SERVER_ROOT,
      env: { ...cleanEnv(), PARVOX_PORT: String(port), PARVOX_DATA_DIR: path.join(root, 'data'), PARVOX_CONTROL_TOKEN: token, PARVOX_TRANSCRIBER: '{"kind":"none"}' },
      stdio: ['pipe', 'pipe', 'pipe'],
    },
  );
  t.after(() => child.kill('SIGKILL'));
  let out = '';
  child.stdout.setEncoding('utf8').on('data', (chunk: string) => (out += chunk));
  child.stderr.setEncoding('utf8').on('data', (chunk: string) => (out += chunk));
  await waitFor('the server to listen', () => out.includes('À l’écoute sur'));
  const control = (method: string, target: string) => request(port, { method, path: target, headers: { Authorization: `Bearer ${token}` } });
  return { child, control, lines: () => out.split('\n') };
}

const ID = /^\S+Z \[([0-9a-f]{8})\] /;

test('a failure nothing caught in a request is logged with its id, the request gets a 500 and the server goes on', async (t) => {
  const server = await startFaulty(t);
  const cases = [
    { fault: 'rejection', line: 'Promesse rejetée sans traitement : panne simulée' },
    { fault: 'exception', line: 'Exception non rattrapée : panne simulée' },
  ];
  const ids: string[] = [];
  for (const { fault, line } of cases) {
    await t.test(fault, async () => {
      const reply = await server.control('GET', `/internal/events?fault=${fault}`);
      assert.equal(reply.status, 500);
      assert.deepEqual(reply.body, { error: { message: 'Erreur interne du serveur.' } });
      // The log comes through a pipe, maybe after the answer.
      await waitFor(`the line « ${line} »`, () => server.lines().some((l) => l.includes(line)));
      const logged = server.lines().filter((l) => l.includes(line));
      assert.equal(logged.length, 1, server.lines().join('\n'));
      const id = ID.exec(logged[0]!)?.[1];
      assert.ok(id !== undefined, `no request id in ${logged[0]}`);
      assert.match(logged[0]!, /\(at .*faults\.ts:\d+:\d+\)+$/, 'the line says where it was thrown');
      ids.push(id);
    });
  }
  assert.notEqual(ids[0], ids[1], 'each request has its own id');

  // Still serving, on the real stream too, and each logged line of a request carries its id.
  assert.equal((await server.control('GET', '/internal/devices')).status, 200);
  assert.equal((await server.control('POST', '/internal/pairing-code')).status, 200);
  await waitFor('the code’s line', () => server.lines().some((l) => l.includes('Code d’appairage émis')));
  const issued = server.lines().find((l) => l.includes('Code d’appairage émis'));
  assert.match(issued ?? '', ID);
  assert.ok(!ids.includes(ID.exec(issued!)![1]!));
  assert.equal(server.child.exitCode, null);
  assert.ok(!server.lines().some((l) => l.includes('À l’écoute') && ID.test(l)), 'lines outside requests carry no id');
});

test('a rejection left behind by an answered request names it and touches nothing else', async (t) => {
  const server = await startFaulty(t);
  const reply = await server.control('GET', '/internal/events?fault=late');
  assert.equal(reply.status, 204);
  await waitFor('the late rejection', () => server.lines().some((l) => l.includes('panne tardive')));
  const logged = server.lines().find((l) => l.includes('panne tardive'))!;
  assert.match(logged, /Z Promesse rejetée sans traitement \(après la requête [0-9a-f]{8}\) : panne tardive/);
  assert.equal((await server.control('GET', '/internal/devices')).status, 200);
  assert.equal(server.child.exitCode, null);
});
