import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import test from 'node:test';
import { botProgram, makeDataDir, query, serverWithBots, startServer, waitFor, waitForMessages } from '../test-support/harness.ts';

test('a text for a free bot is taken with its message; one behind it waits its turn; a kill -9 mid-turn runs it once more', async (t) => {
  const dir = makeDataDir();
  const go = path.join(dir, 'go');
  // Tells it started, then answers once the test says so.
  const slow = botProgram(dir, 'slow', `
import fs from 'node:fs';
const input = JSON.parse(fs.readFileSync(0, 'utf8'));
fs.appendFileSync(${JSON.stringify(path.join(dir, 'started'))}, input.text + '\\n');
const wait = () => fs.existsSync(${JSON.stringify(go)}) ? console.log('vu : ' + input.text) : setTimeout(wait, 10);
wait();
`);
  // Orphaned by the kill, the first bot ends once it may answer, even if the test fails first.
  t.after(() => fs.writeFileSync(go, ''));
  const { server, device, send } = await serverWithBots(t, [{ name: 'slow', kind: 'command', command: slow, timeoutSeconds: 60 }], { dataDir: makeDataDir() });
  const started = () => (fs.existsSync(path.join(dir, 'started')) ? fs.readFileSync(path.join(dir, 'started'), 'utf8').split('\n').filter(Boolean) : []);

  const first = await send('slow', { text: 'un' });
  assert.equal(first.status, 'delivered', 'taken as it is stored');
  assert.deepEqual(query(server.dataDir, 'SELECT started, attempts FROM turns WHERE message_id = ?', first.id).map((r) => ({ ...r })), [{ started: 1, attempts: 1 }]);
  const second = await send('slow', { text: 'deux' });
  assert.equal(second.status, 'queued', 'its channel is busy');
  await waitFor('the first turn under way', () => started().length === 1);

  // The taken turn is durable as started: the next server runs it again, then the next one.
  await server.stop('SIGKILL');
  const again = await startServer(t, { dataDir: server.dataDir, token: server.token! });
  await waitFor('the first turn run again', () => started().length === 2);
  fs.writeFileSync(go, '');
  const list = await waitForMessages(again, device.token, 'both answers', (l) => l.length === 4);
  assert.deepEqual(list.map((m: any) => [m.direction, m.text, m.status]), [
    ['to_lead', 'un', 'delivered'],
    ['to_lead', 'deux', 'delivered'],
    ['to_ulmarin', 'vu : un', 'delivered'],
    ['to_ulmarin', 'vu : deux', 'delivered'],
  ]);
  assert.deepEqual(started(), ['un', 'un', 'deux']);
});
