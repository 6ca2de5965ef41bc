import assert from 'node:assert/strict';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import test, { type TestContext } from 'node:test';
import { serverWithBots, waitFor } from '../test-support/harness.ts';

function scratch(t: TestContext): string {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'parvox-endings-'));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  return dir;
}

function alive(pid: number): boolean {
  try {
    const stat = fs.readFileSync(`/proc/${pid}/stat`, 'latin1');
    return stat.slice(stat.lastIndexOf(')') + 2, stat.lastIndexOf(')') + 3) !== 'Z';
  } catch {
    return false;
  }
}

// A model server whose answer each test writes by hand, by the path's first segment.
async function modelServer(t: TestContext, handle: (prefix: string, res: http.ServerResponse) => void): Promise<string> {
  const server = http.createServer((req, res) => {
    req.resume();
    req.on('end', () => handle((req.url ?? '').split('/')[1]!, res));
  });
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  t.after(() => {
    server.closeAllConnections();
    server.close();
  });
  return `http://127.0.0.1:${(server.address() as { port: number }).port}`;
}

const delta = (content: string) => `data: ${JSON.stringify({ choices: [{ delta: { content } }] })}\n\n`;

test('a command bot whose helper leaves its session and keeps stdout open ends at its time-out, and the channel moves on', async (t) => {
  const dir = scratch(t);
  const pidFile = path.join(dir, 'helper.pid');
  // The helper is in a session of its own: killing the bot's process group misses it.
  fs.writeFileSync(path.join(dir, 'bot.sh'), `#!/bin/sh
input=$(cat)
case "$input" in
  *bloque*) setsid sleep 120 & echo $! > ${pidFile}; sleep 120 ;;
  *) echo "réponse" ;;
esac
`, { mode: 0o755 });
  const { send, replyTo } = await serverWithBots(t, [{ name: 'wedge', kind: 'command', command: [path.join(dir, 'bot.sh')], timeoutSeconds: 0.5 }]);
  const stuck = await send('wedge', { text: 'bloque' });
  const next = await send('wedge', { text: 'ensuite' });
  const first = await replyTo(stuck.id, 10_000);
  assert.equal(first.message.status, 'failed');
  assert.equal(first.reply.text, 'Le bot « wedge » n’a pas répondu en 0,5 s.');
  const second = await replyTo(next.id, 10_000);
  assert.equal(second.reply.text, 'réponse');
  const helper = Number(fs.readFileSync(pidFile, 'utf8'));
  await waitFor('the detached helper to be gone', () => !alive(helper), 5_000);
});

test('a model stream cut by its time-out or closed before its end marker fails the turn and keeps nothing as delivered', async (t) => {
  const base = await modelServer(t, (prefix, res) => {
    res.writeHead(200, { 'Content-Type': 'text/event-stream' });
    res.write(delta('Début de réponse'));
    if (prefix === 'closed') res.end();
    // "endless" writes nothing more and never ends.
  });
  const { send, replyTo } = await serverWithBots(t, [
    { name: 'endless', kind: 'openai', baseUrl: `${base}/endless`, model: 'm', stream: true, timeoutSeconds: 0.5 },
    { name: 'closed', kind: 'openai', baseUrl: `${base}/closed`, model: 'm', stream: true },
  ]);
  const cases = [
    { bot: 'closed', reason: 'Le flux du bot « closed » s’est interrompu avant la fin : sa réponse est incomplète.' },
    { bot: 'endless', reason: 'Le bot « endless » n’a pas répondu en 0,5 s.' },
  ];
  for (const { bot, reason } of cases) {
    const { message, reply } = await replyTo((await send(bot, { text: 'bonjour' })).id, 10_000);
    assert.deepEqual([bot, message.status, reply.status, reply.text], [bot, 'failed', 'failed', reason]);
  }
});

test('a model server’s error text is cleared of the key before it is cut to length', async (t) => {
  const key = 'sk-cle-secrete-0123456789abcdefghij';
  const base = await modelServer(t, (_prefix, res) => {
    res.writeHead(401, { 'Content-Type': 'application/json' });
    res.end(JSON.stringify({ error: { message: `${'x'.repeat(291)}${key} refusée` } }));
  });
  const { send, replyTo, server } = await serverWithBots(t, [{ name: 'leaky', kind: 'openai', baseUrl: base, model: 'm', apiKeyEnv: 'LEAKY_KEY' }], {
    env: { LEAKY_KEY: key },
  });
  const { reply } = await replyTo((await send('leaky', { text: 'bonjour' })).id, 10_000);
  assert.match(reply.text, /^Le bot « leaky » a répondu par une erreur \(HTTP 401\) : x{291}/);
  await waitFor('the failed turn in the log', () => server.stdout.includes('Tour en échec (bot « leaky »)'));
  for (const [where, text] of [['reply', reply.text], ['log', server.stdout]]) {
    assert.ok(!text.includes(key.slice(0, 6)), `${where} holds the start of the key: ${text.slice(-120)}`);
  }
});
