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
