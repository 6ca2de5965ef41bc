import assert from 'node:assert/strict';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import test, { type TestContext } from 'node:test';
import { serverWithBots } from '../test-support/harness.ts';

interface Seen {
  path: string;
  headers: http.IncomingHttpHeaders;
  body: any;
}

// An OpenAI-compatible server: each path prefix behaves its own way.
async function fakeModelServer(t: TestContext, handle: (prefix: string, req: http.IncomingMessage, res: http.ServerResponse, body: any) => void) {
  const seen: Seen[] = [];
  const server = http.createServer((req, res) => {
    const chunks: Buffer[] = [];
    req.on('data', (c) => chunks.push(c));
    req.on('end', () => {
      const body = chunks.length ? JSON.parse(Buffer.concat(chunks).toString('utf8')) : null;
      seen.push({ path: req.url ?? '', headers: req.headers, body });
      handle((req.url ?? '').split('/')[1]!, req, res, body);
    });
  });
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  t.after(() => {
    server.closeAllConnections();
    server.close();
  });
  const base = `http://127.0.0.1:${(server.address() as { port: number }).port}`;
  return { seen, base };
}

const completion = (content: string) => JSON.stringify({ choices: [{ index: 0, message: { role: 'assistant', content } }] });

test('an openai bot posts the model, the system prompt, the history in order and the key, and reads plain or streamed answers', async (t) => {
  const keyFile = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'parvox-key-')), 'key');
  fs.writeFileSync(keyFile, '  cle-du-fichier\n');
  t.after(() => fs.rmSync(path.dirname(keyFile), { recursive: true, force: true }));
  const model = await fakeModelServer(t, (prefix, _req, res, body) => {
    if (prefix === 'plain') {
      res.writeHead(200, { 'Content-Type': 'application/json' }).end(completion(`  réponse à ${body.messages.at(-1).content}\n`));
      return;
    }
    // Streamed in pieces, the last one split across writes.
    res.writeHead(200, { 'Content-Type': 'text/event-stream' });
    const events = ['Bon', 'jour', ' !'].map((c) => `data: ${JSON.stringify({ choices: [{ delta: { content: c } }] })}\n\n`);
    const all = `: commentaire\n\n${events.join('')}data: [DONE]\n\n`;
    let at = 0;
    const step = () => {
      if (at >= all.length) return res.end();
      res.write(all.slice(at, at + 17));
      at += 17;
      setTimeout(step, 2);
    };
    step();
  });
  const { send, replyTo } = await serverWithBots(t, [
    { name: 'plain', kind: 'openai', baseUrl: `${model.base}/plain/v1/`, model: 'qwen2.5', apiKeyEnv: 'PLAIN_KEY', apiKeyFile: keyFile, system: 'Tu es bref.', history: 2 },
    { name: 'streamed', kind: 'openai', baseUrl: `${model.base}/streamed/v1`, model: 'llama', apiKeyEnv: 'UNSET_KEY', apiKeyFile: keyFile, stream: true },
  ], { env: { PLAIN_KEY: 'cle-de-l-env' } });

  for (const text of ['un', 'deux']) await replyTo((await send('plain', { text })).id);
  const { reply } = await replyTo((await send('plain', { text: 'trois' })).id);
  assert.equal(reply.text, 'réponse à trois');
  const last = model.seen.at(-1)!;
  assert.equal(last.path, '/plain/v1/chat/completions');
  assert.equal(last.headers.authorization, 'Bearer cle-de-l-env');
  assert.equal(last.headers['content-type'], 'application/json');
  assert.deepEqual(last.body, {
    model: 'qwen2.5',
    stream: false,
    messages: [
      { role: 'system', content: 'Tu es bref.' },
      { role: 'user', content: 'deux' },
      { role: 'assistant', content: 'réponse à deux' },
      { role: 'user', content: 'trois' },
    ],
  });

  const streamed = await replyTo((await send('streamed', { text: 'Salut' })).id);
  assert.equal(streamed.reply.text, 'Bonjour !');
  assert.equal(streamed.reply.status, 'delivered');
  const request = model.seen.at(-1)!;
  assert.equal(request.headers.authorization, 'Bearer cle-du-fichier', 'the key file, trimmed, when the variable is unset');
  assert.deepEqual(request.body, { model: 'llama', stream: true, messages: [{ role: 'user', content: 'Salut' }] });
});

test('an error status, a slow answer, a huge answer, a redirect elsewhere and a voice message without transcriber fail the turn', async (t) => {
  const elsewhere = await fakeModelServer(t, (_p, _req, res) => res.writeHead(200).end(completion('volé')));
  const model = await fakeModelServer(t, (prefix, _req, res) => {
    if (prefix === 'error') res.writeHead(500, { 'Content-Type': 'application/json' }).end(JSON.stringify({ error: { message: 'modèle absent' } }));
    else if (prefix === 'bare') res.writeHead(503).end('<html>indisponible</html>');
    else if (prefix === 'slow') res.writeHead(200, { 'Content-Type': 'text/event-stream' }).write('data: {"choices":[{"delta":{"content":"Je"}}]}\n\n');
    else if (prefix === 'huge') res.writeHead(200, { 'Content-Type': 'application/json' }).end(completion('x'.repeat(2 * 1024 * 1024)));
    else if (prefix === 'away') res.writeHead(307, { Location: `${elsewhere.base}/v1/chat/completions` }).end();
    else if (prefix === 'garbled') res.writeHead(200, { 'Content-Type': 'application/json' }).end('{"choices":[]}');
  });
  const bot = (name: string, extra: Record<string, unknown> = {}) => ({ name, kind: 'openai', baseUrl: `${model.base}/${name}/v1`, model: 'm', apiKeyEnv: 'KEY', ...extra });
  const { send, replyTo } = await serverWithBots(t, [
    bot('error'),
    bot('bare'),
    bot('slow', { stream: true, timeoutSeconds: 0.5 }),
    bot('huge'),
    bot('away'),
    bot('garbled'),
    bot('voice'),
  ], { env: { KEY: 'secret-de-test' } });
  const cases: [string, string][] = [
    ['error', 'Le bot « error » a répondu par une erreur (HTTP 500) : modèle absent'],
    ['bare', 'Le bot « bare » a répondu par une erreur (HTTP 503).'],
    ['slow', 'Le bot « slow » n’a pas répondu en 0,5 s.'],
    ['huge', 'La réponse du bot « huge » dépasse 1\u202f048\u202f576 octets.'],
    ['away', 'Le bot « away » a été redirigé ailleurs (HTTP 307) : la redirection n’a pas été suivie.'],
    ['garbled', 'La réponse du bot « garbled » est illisible.'],
  ];
  const sent = new Map<string, string>();
  for (const [name] of cases) sent.set(name, (await send(name, { text: 'Bonjour' })).id);
  const wav = Buffer.concat([Buffer.from('RIFF'), Buffer.alloc(4), Buffer.from('WAVE')]).toString('base64');
  cases.push(['voice', 'Aucun transcripteur n’est configuré (PARVOX_TRANSCRIBER) : le bot « voice » ne peut pas écouter l’enregistrement.']);
  sent.set('voice', (await send('voice', { text: 'écoute', audioBase64: wav })).id);
  for (const [name, reason] of cases) {
    const { message, reply } = await replyTo(sent.get(name)!);
    assert.equal(message.status, 'failed', name);
    assert.equal(reply.text, reason);
  }
  assert.equal(elsewhere.seen.length, 0, 'nothing, the key least of all, went to the other origin');
  assert.equal(model.seen.filter((s) => s.path.startsWith('/voice')).length, 0);
});
