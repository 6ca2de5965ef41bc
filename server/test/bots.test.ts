import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import test from 'node:test';
import { serverWithBots, startServer } from '../test-support/harness.ts';

const ISSUE_EXAMPLE = [
  { name: 'echo', kind: 'echo', specialty: 'Répète tout ce qu’il entend.' },
  { name: 'shell', kind: 'command', specialty: 'Scripts', command: ['/usr/bin/python3', 'bot.py'], cwd: '/home/me/bots', env: ['HOME', 'LANG'], timeoutSeconds: 60, maxOutputBytes: 65536 },
  { name: 'planner', kind: 'openai', specialty: 'Plans', baseUrl: 'http://127.0.0.1:8080/v1', model: 'qwen2.5', apiKeyEnv: 'PLANNER_KEY', apiKeyFile: '/home/me/.planner-key', system: 'Tu es…', history: 20, timeoutSeconds: 120, stream: true, paused: true },
  { name: 'legacy', specialty: 'Sans type' },
];

test('bots.json lists every kind in the app’s shape, and a wrong entry names its bot', async (t) => {
  const server = await startServer(t);
  const file = path.join(server.dataDir, 'bots.json');
  fs.writeFileSync(file, JSON.stringify(ISSUE_EXAMPLE));
  const listed = await server.control('GET', '/internal/zeld-bots');
  assert.equal(listed.status, 200, listed.text);
  assert.deepEqual(listed.body, {
    bots: [
      { name: 'echo', specialty: 'Répète tout ce qu’il entend.', paused: false },
      { name: 'shell', specialty: 'Scripts', paused: false },
      { name: 'planner', specialty: 'Plans', paused: true },
      { name: 'legacy', specialty: 'Sans type', paused: false },
    ],
  });

  const prefix = 'La liste des bots (bots.json) est illisible : ';
  const command = { name: 'sh', kind: 'command', command: ['/bin/true'] };
  const openai = { name: 'llm', kind: 'openai', baseUrl: 'http://127.0.0.1:1/v1', model: 'm' };
  const cases: [unknown, string][] = [
    ['[{"name":"echo",', 'ce n’est pas du JSON valide'],
    [{ bots: [] }, 'il faut une liste de bots entre [ et ]'],
    [[command, 'x'], 'l’entrée n° 2 n’est pas un objet'],
    [[command, { kind: 'echo' }], 'l’entrée n° 2 n’a pas de nom (« name »)'],
    [[{ name: 'slack', kind: 'slack' }], 'le bot « slack » : son type « slack » est inconnu (echo, command ou openai)'],
    [[{ ...command, command: '/usr/bin/python3 bot.py' }], 'le bot « sh » : « command » doit être une liste non vide de textes'],
    [[{ ...command, command: [] }], 'le bot « sh » : « command » doit être une liste non vide de textes'],
    [[{ ...command, cwd: 'bots' }], 'le bot « sh » : « cwd » doit être un chemin absolu'],
    [[{ ...command, env: 'HOME' }], 'le bot « sh » : « env » doit être une liste de textes'],
    [[{ ...command, timeoutSeconds: '60' }], 'le bot « sh » : « timeoutSeconds » doit être un nombre entre 0 et 86400'],
    [[{ ...command, timeoutSeconds: 0 }], 'le bot « sh » : « timeoutSeconds » doit être plus grand que zéro'],
    [[{ ...command, maxOutputBytes: 1.5 }], 'le bot « sh » : « maxOutputBytes » doit être un entier entre 1 et 16777216'],
    [[{ ...openai, baseUrl: 'ftp://127.0.0.1/v1' }], 'le bot « llm » : « baseUrl » doit être une adresse http:// ou https://'],
    [[{ ...openai, model: undefined }], 'le bot « llm » : « model » doit être un texte non vide'],
    [[{ ...openai, stream: 'yes' }], 'le bot « llm » : « stream » doit être true ou false'],
    [[{ ...openai, history: -1 }], 'le bot « llm » : « history » doit être un entier entre 0 et 500'],
    [[{ ...openai, paused: 1 }], 'le bot « llm » : « paused » doit être true ou false'],
  ];
  for (const [content, why] of cases) {
    fs.writeFileSync(file, typeof content === 'string' ? content : JSON.stringify(content));
    const res = await server.control('GET', '/internal/zeld-bots');
    assert.equal(res.status, 500, why);
    assert.equal(res.body.error.message, `${prefix}${why}.`);
  }
  fs.rmSync(file);
  assert.equal((await server.control('GET', '/internal/zeld-bots')).body.error.message, `${prefix}le fichier ne peut pas être lu.`);
});

test('a bot without a kind is listed but its turns fail and say why', async (t) => {
  const { send, replyTo } = await serverWithBots(t, [{ name: 'legacy', specialty: '' }]);
  const sent = await send('legacy', { text: 'Bonjour' });
  const { message, reply } = await replyTo(sent.id);
  assert.equal(message.status, 'failed');
  assert.equal(reply.status, 'failed');
  assert.equal(reply.text, 'Le bot « legacy » n’a pas de type dans bots.json : ajoutez « kind » (« echo », « command » ou « openai »).');
});
