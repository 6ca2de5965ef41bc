import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import test, { type TestContext } from 'node:test';
import { botProgram, query, serverWithBots, startServer, waitFor, waitForMessages } from '../test-support/harness.ts';

function scratch(t: TestContext): string {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'parvox-bots-'));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  return dir;
}

// Exited and reaped, or at least dead: a zombie left to another parent is not ours to reap.
function gone(pid: number): boolean {
  try {
    const stat = fs.readFileSync(`/proc/${pid}/stat`, 'latin1');
    return stat.slice(stat.lastIndexOf(')') + 2, stat.lastIndexOf(')') + 3) === 'Z';
  } catch {
    return true;
  }
}

const WAV = Buffer.concat([Buffer.from('RIFF'), Buffer.alloc(4), Buffer.from('WAVEfmt '), Buffer.alloc(32)]);
const OGG_OPUS = (() => {
  const page = Buffer.alloc(27 + 1 + 19);
  page.write('OggS', 0, 'latin1');
  page[26] = 1;
  page[27] = 19;
  page.write('OpusHead', 28, 'latin1');
  return page;
})();

test('a command bot gets the text, the channel, the history and only its variables, and its output is the reply', async (t) => {
  const dir = scratch(t);
  const tell = botProgram(dir, 'tell', `
    let input = '';
    for await (const chunk of process.stdin) input += chunk;
    process.stdout.write('  ' + JSON.stringify({ input: JSON.parse(input), env: process.env, cwd: process.cwd() }) + '\\n\\n');
  `);
  const { send, replyTo, channel, server } = await serverWithBots(t, [
    { name: 'tell', kind: 'command', command: tell, cwd: dir, env: ['BOT_VISIBLE', 'BOT_UNSET'], history: 3 },
  ], { env: { BOT_VISIBLE: 'oui', BOT_HIDDEN: 'non', PARVOX_EXTRA: 'secret' } });

  const texts = ['un', 'deux', 'trois'];
  for (const text of texts) await replyTo((await send('tell', { text })).id);
  const sent = await send('tell', { text: 'quatre' });
  const { message, reply } = await replyTo(sent.id);
  assert.equal(message.status, 'delivered');
  assert.equal(reply.status, 'delivered');
  const seen = JSON.parse(reply.text);
  assert.deepEqual(seen.env, { BOT_VISIBLE: 'oui' });
  assert.equal(fs.realpathSync(seen.cwd), fs.realpathSync(dir));
  assert.equal(seen.input.text, 'quatre');
  assert.deepEqual(seen.input.channel, { id: channel('tell'), name: 'TELL' });
  assert.equal('audioPath' in seen.input, false);
  // The last three before it, oldest first: the reply to "deux", "trois" and its reply.
  assert.deepEqual(seen.input.history.map((h: any) => [h.direction, h.direction === 'to_lead' ? h.text : 'réponse']), [
    ['to_ulmarin', 'réponse'],
    ['to_lead', 'trois'],
    ['to_ulmarin', 'réponse'],
  ]);
  assert.deepEqual(Object.keys(seen.input.history[0]).sort(), ['created_at', 'direction', 'text']);
  assert.equal(query(server.dataDir, 'SELECT count(*) AS n FROM turns')[0].n, 0);
});

test('a failing, hanging, talkative or missing command bot fails its turn with the reason', async (t) => {
  const dir = scratch(t);
  const pids = path.join(dir, 'pids');
  fs.writeFileSync(path.join(dir, 'hang.sh'), `#!/bin/sh\nsleep 60 &\necho "$$ $!" > ${pids}\nwait\n`, { mode: 0o755 });
  const bots = [
    { name: 'fail', kind: 'command', command: botProgram(dir, 'fail', 'console.log("à moitié"); process.exit(1);') },
    { name: 'hang', kind: 'command', command: [path.join(dir, 'hang.sh')], timeoutSeconds: 0.5 },
    { name: 'chatty', kind: 'command', command: botProgram(dir, 'chatty', 'process.stdout.write("x".repeat(100_000));'), maxOutputBytes: 1000 },
    { name: 'silent', kind: 'command', command: botProgram(dir, 'silent', 'process.stdout.write(" \\n");') },
    { name: 'missing', kind: 'command', command: [path.join(dir, 'nowhere')] },
    { name: 'lost', kind: 'command', command: ['/bin/true'], cwd: path.join(dir, 'no-such-dir') },
  ];
  const { send, replyTo } = await serverWithBots(t, bots);
  const sent = new Map<string, string>();
  for (const { name } of bots) sent.set(name, (await send(name, { text: 'Bonjour' })).id);
  const reasons: Record<string, string | RegExp> = {
    fail: 'Le bot « fail » a échoué (code de sortie 1).',
    hang: 'Le bot « hang » n’a pas répondu en 0,5 s.',
    chatty: /^La réponse du bot « chatty » dépasse 1\s000 octets\.$/u,
    silent: 'Le bot « silent » n’a rien répondu.',
    missing: `Le programme du bot « missing » est introuvable (${path.join(dir, 'nowhere')}).`,
    lost: `Le dossier de travail du bot « lost » (${path.join(dir, 'no-such-dir')}) n’existe pas.`,
  };
  for (const [name, reason] of Object.entries(reasons)) {
    const { message, reply } = await replyTo(sent.get(name)!);
    assert.equal(message.status, 'failed', name);
    assert.equal(reply.status, 'failed', name);
    if (typeof reason === 'string') assert.equal(reply.text, reason);
    else assert.match(reply.text, reason);
  }
  // The hanging script and the child it started are both gone.
  const [shell, sleeper] = fs.readFileSync(pids, 'utf8').trim().split(' ').map(Number);
  await waitFor('the hanging bot’s processes to die', () => gone(shell!) && gone(sleeper!));
  assert.equal(fs.existsSync(`/proc/${shell}`), false, 'the bot itself is reaped, not left a zombie');
});

test('a command bot reads the audio file of a voice message; audio of another format is refused before it runs', async (t) => {
  const dir = scratch(t);
  const ran = path.join(dir, 'ran');
  const listen = botProgram(dir, 'listen', `
    import fs from 'node:fs';
    let input = '';
    for await (const chunk of process.stdin) input += chunk;
    fs.appendFileSync(${JSON.stringify(ran)}, 'x');
    const { audioPath, text } = JSON.parse(input);
    const bytes = fs.readFileSync(audioPath);
    console.log(JSON.stringify([text, bytes.subarray(0, 4).toString('latin1'), bytes.length]));
  `);
  const { send, replyTo } = await serverWithBots(t, [{ name: 'listen', kind: 'command', command: listen }]);
  const wav = await replyTo((await send('listen', { audioBase64: WAV.toString('base64') })).id);
  assert.deepEqual(JSON.parse(wav.reply.text), ['', 'RIFF', WAV.length]);
  const ogg = await replyTo((await send('listen', { text: 'avec texte', audioBase64: OGG_OPUS.toString('base64') })).id);
  assert.deepEqual(JSON.parse(ogg.reply.text), ['avec texte', 'OggS', OGG_OPUS.length]);

  const other = await replyTo((await send('listen', { audioBase64: Buffer.from('ID3\x04 not audio we know').toString('base64') })).id);
  assert.equal(other.message.status, 'failed');
  assert.equal(other.reply.text, 'L’enregistrement n’est ni du WAV ni de l’Ogg Opus : il n’a pas été traité.');
  assert.equal(fs.readFileSync(ran, 'utf8'), 'xx', 'the bot never ran on it');
});

// Each run notes its start, waits until the test lets it go, notes its end and answers.
function gateBot(dir: string): string[] {
  return botProgram(dir, 'gate', `
    import fs from 'node:fs';
    let input = '';
    for await (const chunk of process.stdin) input += chunk;
    const { text, channel } = JSON.parse(input);
    const log = (what) => fs.appendFileSync(${JSON.stringify(path.join(dir, 'log'))}, what + ' ' + channel.name + ' ' + text + '\\n');
    log('start');
    // A run orphaned by a killed server ends with the test's directory.
    while (!fs.existsSync(${JSON.stringify(path.join(dir, 'go'))})) {
      if (!fs.existsSync(${JSON.stringify(dir)})) process.exit(0);
      await new Promise((r) => setTimeout(r, 10));
    }
    log('end');
    console.log('vu : ' + text);
  `);
}

const readLog = (dir: string) => (fs.existsSync(path.join(dir, 'log')) ? fs.readFileSync(path.join(dir, 'log'), 'utf8').trim().split('\n') : []);

test('turns of one channel run one at a time in order; channels run side by side up to the limit', async (t) => {
  const dir = scratch(t);
  const gate = gateBot(dir);
  const bots = ['a', 'b', 'c'].map((name) => ({ name, kind: 'command', command: gate }));
  const { send, replyTo } = await serverWithBots(t, bots, { env: { PARVOX_MAX_TURNS: '2' } });
  const first = await send('a', { text: '1' });
  const second = await send('a', { text: '2' });
  await send('b', { text: '1' });
  const third = await send('c', { text: '1' });
  await waitFor('two turns running', () => readLog(dir).length === 2);
  assert.deepEqual(readLog(dir).sort(), ['start A 1', 'start B 1']);
  fs.writeFileSync(path.join(dir, 'go'), '');
  await replyTo(third.id);
  const { list } = await replyTo(second.id);
  const log = readLog(dir);
  assert.ok(log.indexOf('end A 1') < log.indexOf('start A 2'), log.join(', '));
  assert.ok(log.indexOf('start C 1') > Math.min(log.indexOf('end A 1'), log.indexOf('end B 1')), log.join(', '));
  assert.deepEqual(list.filter((m: any) => m.channel_id === first.channel_id).map((m: any) => m.text), ['1', '2', 'vu : 1', 'vu : 2']);
});

test('a turn cut short by a restart runs again once and is answered once; cut short twice, it fails', async (t) => {
  const dir = scratch(t);
  const { server, send, device } = await serverWithBots(t, [{ name: 'gate', kind: 'command', command: gateBot(dir) }]);
  const sent = await send('gate', { text: 'patience' });
  await waitFor('the bot to start', () => readLog(dir).length === 1);
  await server.stop('SIGKILL');

  const again = await startServer(t, { dataDir: server.dataDir });
  await waitFor('the bot to start again', () => readLog(dir).length === 2);
  fs.writeFileSync(path.join(dir, 'go'), '');
  const messages = await waitForMessages(again, device.token, 'the reply', (l) => l.length === 2);
  assert.deepEqual(messages.map((m: any) => [m.id === sent.id, m.text, m.status]), [[true, 'patience', 'delivered'], [false, 'vu : patience', 'delivered']]);
  await waitFor('both runs to end', () => readLog(dir).filter((l) => l.startsWith('end')).length === 2);
  assert.equal((await again.device(device.token, 'GET', '/v1/messages')).body.messages.length, 2, 'answered once');

  fs.rmSync(path.join(dir, 'go'));
  const twice = (await again.device(device.token, 'POST', '/v1/messages', { text: 'encore', channelId: sent.channel_id })).body;
  await waitFor('the bot to start', () => readLog(dir).length === 5);
  await again.stop('SIGKILL');
  const third = await startServer(t, { dataDir: server.dataDir });
  await waitFor('the second run', () => readLog(dir).length === 6);
  await third.stop('SIGKILL');
  const last = await startServer(t, { dataDir: server.dataDir });
  const failed = await waitForMessages(last, device.token, 'the failed turn', (l) => l.length === 4);
  assert.deepEqual(failed.slice(2).map((m: any) => [m.id === twice.id, m.text, m.status]), [
    [true, 'encore', 'failed'],
    [false, 'Le bot « gate » n’a pas pu répondre : le serveur s’est arrêté deux fois pendant ce tour.', 'failed'],
  ]);
});
