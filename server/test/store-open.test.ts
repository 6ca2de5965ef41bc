import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { DatabaseSync } from 'node:sqlite';
import test from 'node:test';
import { cleanEnv, DB_FILE, freePort, makeDataDir, NODE, SERVER_ARGS, SERVER_ROOT, startServer } from '../test-support/harness.ts';

// One run of the server to its exit, with everything it printed.
async function runToExit(dataDir: string, failureFile: string): Promise<{ code: number | null; output: string }> {
  const env = { ...cleanEnv(), PARVOX_PORT: String(await freePort()), PARVOX_DATA_DIR: dataDir, PARVOX_FAILURE_FILE: failureFile };
  const child = spawn(NODE, SERVER_ARGS, { cwd: SERVER_ROOT, env, stdio: ['ignore', 'pipe', 'pipe'] });
  let output = '';
  child.stdout.on('data', (c) => (output += c));
  child.stderr.on('data', (c) => (output += c));
  const timer = setTimeout(() => child.kill('SIGKILL'), 15_000);
  const code = await new Promise<number | null>((resolve) => child.on('exit', (c) => resolve(c)));
  clearTimeout(timer);
  return { code, output };
}

const digest = (file: string) => crypto.createHash('sha256').update(fs.readFileSync(file)).digest('hex');

test('a store that cannot open is named once with its cause and what to do; a newer one is left untouched', async (t) => {
  // A real store to break in each way.
  const model = makeDataDir();
  t.after(() => fs.rmSync(model, { recursive: true, force: true }));
  await (await startServer(t, { dataDir: model })).stop();
  const good = fs.readFileSync(path.join(model, DB_FILE));

  const cases: { name: string; make: (file: string) => void; cause: RegExp; action: RegExp }[] = [
    { name: 'truncated', make: (f) => fs.writeFileSync(f, good.subarray(0, 4096 + 100)), cause: /est abîmée ou n’est pas une base SQLite/, action: /mkdir '.*\/illisible-\d{4}-\d{2}-\d{2}' && mv '.*'\/parvox\.db\* '.*\/illisible-\d{4}-\d{2}-\d{2}'\// },
    { name: 'random', make: (f) => fs.writeFileSync(f, crypto.randomBytes(8192)), cause: /est abîmée ou n’est pas une base SQLite/, action: /&& mv / },
    { name: 'a directory', make: (f) => fs.mkdirSync(f), cause: /est un dossier, pas une base de données/, action: /&& mv / },
    {
      name: 'a newer schema',
      make: (f) => {
        fs.writeFileSync(f, good);
        const db = new DatabaseSync(f);
        db.exec('PRAGMA user_version = 99');
        db.close();
      },
      cause: /a été écrite par une version plus récente de ParvoxLead \(schéma 99/,
      action: /Installez cette version plus récente : la base n’a pas été modifiée\./,
    },
  ];
  for (const { name, make, cause, action } of cases) {
    const dataDir = makeDataDir();
    t.after(() => fs.rmSync(dataDir, { recursive: true, force: true }));
    const file = path.join(dataDir, DB_FILE);
    make(file);
    const before = fs.statSync(file).isFile() ? digest(file) : null;
    const failureFile = path.join(dataDir, '..', `${path.basename(dataDir)}-failure`);
    t.after(() => fs.rmSync(failureFile, { force: true }));

    const first = await runToExit(dataDir, failureFile);
    assert.equal(first.code, 1, `${name}: ${first.output}`);
    const lines = first.output.split('\n').filter((l) => l.includes(file));
    assert.equal(lines.length, 1, `${name}: ${first.output}`);
    assert.match(lines[0]!, cause, name);
    assert.match(lines[0]!, action, name);
    // The line the app shows, without the time stamp of the log.
    assert.equal(fs.readFileSync(failureFile, 'utf8'), lines[0]!.replace(/^\S+ /, ''), name);

    // Relaunched for the same cause: not a word more in the log.
    const second = await runToExit(dataDir, failureFile);
    assert.equal(second.code, 1, name);
    assert.equal(second.output, '', `${name}: ${second.output}`);
    if (before !== null && name === 'a newer schema') assert.equal(digest(file), before, 'a newer store is never written');
  }
});

test('once the store opens again, the recorded failure is cleared', async (t) => {
  const dataDir = makeDataDir();
  t.after(() => fs.rmSync(dataDir, { recursive: true, force: true }));
  const failureFile = `${dataDir}-failure`;
  fs.mkdirSync(path.join(dataDir, DB_FILE));
  assert.equal((await runToExit(dataDir, failureFile)).code, 1);
  assert.ok(fs.existsSync(failureFile));
  fs.rmdirSync(path.join(dataDir, DB_FILE));
  const server = await startServer(t, { dataDir, env: { PARVOX_FAILURE_FILE: failureFile } });
  assert.match(server.stdout, /Démarrage du serveur/);
  assert.equal(fs.existsSync(failureFile), false);
});
