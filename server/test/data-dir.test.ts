import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import test from 'node:test';
import { makeDataDir, serverWithBots, writeBots } from '../test-support/harness.ts';

test('a data directory removed while running gets bots.json back and watched: an unpaused bot takes its waiting turn', async (t) => {
  const root = makeDataDir();
  t.after(() => fs.rmSync(root, { recursive: true, force: true }));
  const dataDir = path.join(root, 'server');
  const paused = [{ name: 'echo', kind: 'echo', paused: true }];
  const { server, device, send, replyTo } = await serverWithBots(t, paused, { dataDir });
  const waiting = await send('echo', { text: 'en attente' });

  fs.rmSync(root, { recursive: true, force: true });
  // The next write brings the directory back ("seen" is written at most once a minute: mute is a write).
  assert.equal((await server.device(device.token, 'POST', '/v1/mute', { muted: false })).status, 200);
  assert.deepEqual(JSON.parse(fs.readFileSync(path.join(dataDir, 'bots.json'), 'utf8')), paused);

  writeBots(dataDir, [{ name: 'echo', kind: 'echo', paused: false }]);
  const { reply } = await replyTo(waiting.id, 10_000);
  assert.equal(reply.text, 'en attente');
});

// The file is watched, not the directory: each way an editor saves it must still be seen.
test('bots.json saved in place, renamed over or removed and written again: the unpaused bot answers at once', async (t) => {
  const paused = [{ name: 'echo', kind: 'echo', paused: true }];
  const unpaused = [{ name: 'echo', kind: 'echo', paused: false }];
  const { server, send, replyTo } = await serverWithBots(t, paused);
  const file = path.join(server.dataDir, 'bots.json');
  const saves: [string, (bots: unknown[]) => void][] = [
    ['in place', (bots) => fs.writeFileSync(file, JSON.stringify(bots))],
    ['renamed over', (bots) => writeBots(server.dataDir, bots)],
    ['removed, then written', (bots) => {
      fs.rmSync(file);
      fs.writeFileSync(file, JSON.stringify(bots));
    }],
  ];
  for (const [how, save] of saves) {
    save(paused);
    const waiting = await send('echo', { text: `en attente (${how})` });
    save(unpaused);
    const { reply } = await replyTo(waiting.id, 10_000);
    assert.equal(reply.text, `en attente (${how})`, how);
  }
});
