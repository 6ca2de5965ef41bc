import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import test, { type TestContext } from 'node:test';
import { errorSummary, ERROR_TAIL_BYTES, ErrorTail } from '../src/error-output.ts';
import { toneWav } from '../test-support/audio.ts';
import { botProgram, deviceEvents, pairDevice, serverWithBots, waitFor, waitForMessages, writeBots } from '../test-support/harness.ts';

const NOTE = toneWav({ seconds: 0.5 });

function scratch(t: TestContext): string {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'parvox-states-'));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  return dir;
}

// Fails with a traceback on stderr until the file "fixed" exists beside it, then answers.
function flakyBot(dir: string): string[] {
  return botProgram(dir, 'flaky', `
    import fs from 'node:fs';
    let s = ''; for await (const c of process.stdin) s += c;
    const { text } = JSON.parse(s);
    if (!fs.existsSync(${JSON.stringify(path.join(dir, 'fixed'))})) {
      process.stderr.write('démarrage\\nTraceback (most recent call last):\\n  File "bot.py"\\nValueError: clé \\x1b[31minvalide\\n');
      process.exit(3);
    }
    console.log('Réparé : ' + text);
  `);
}

test('a bot’s error output: the last lines, bounded, control characters escaped', () => {
  const cases: [string, string, string][] = [
    ['nothing said', '', ''],
    ['blank lines only', '\n \r\n', ''],
    ['last three lines', 'a\nb\n\nc\r\nd\n', 'b · c · d'],
    ['escapes', 'rouge \x1b[31m\x07 fin\u202e\ttab', 'rouge \\x1b[31m\\x07 fin\\x202e tab'],
    ['bounded', 'x'.repeat(1000), `…${'x'.repeat(299)}`],
  ];
  for (const [label, output, summary] of cases) assert.equal(errorSummary(output), summary, label);

  const tail = new ErrorTail();
  tail.push(Buffer.from('début perdu\n'));
  for (let i = 0; i < 100; i++) tail.push(Buffer.from(`ligne ${i} ${'.'.repeat(100)}\n`));
  const kept = tail.text();
  assert.ok(Buffer.byteLength(kept) <= ERROR_TAIL_BYTES && kept.endsWith(`ligne 99 ${'.'.repeat(100)}\n`));
  assert.ok(!kept.includes('début perdu'));
});

test('a failed turn shows its reason with the bot’s error output, and retrying it once fixed gets the answer', async (t) => {
  const dir = scratch(t);
  const { server, device, send, channel } = await serverWithBots(t, [{ name: 'flaky', kind: 'command', command: flakyBot(dir) }, { name: 'echo', kind: 'echo' }]);
  const sent = await send('flaky', { text: 'Bonjour' });
  const failed = await waitForMessages(server, device.token, 'the failure', (l) => l.some((m) => m.status === 'failed' && m.direction === 'to_ulmarin'));
  const reason = 'Le bot « flaky » a échoué (code de sortie 3). Sortie d’erreur : Traceback (most recent call last): · File "bot.py" · ValueError: clé \\x1b[31minvalide';
  assert.deepEqual(failed.map((m) => [m.direction, m.status, m.error]), [
    ['to_lead', 'failed', reason],
    ['to_ulmarin', 'failed', reason],
  ]);
  assert.equal(failed[1].text, reason);
  await waitFor('the reason in the log', () => server.stdout.includes(`Tour en échec (bot « flaky ») : ${reason}`));
  assert.ok(!server.stdout.includes('\x1b'), 'no raw escape reaches the log');

  const retry = (id: string, token = device.token) => server.device(token, 'POST', `/v1/messages/${encodeURIComponent(id)}/retry`, {});
  fs.writeFileSync(path.join(dir, 'fixed'), '');
  const again = await retry(sent.id);
  assert.equal(again.status, 200, again.text);
  assert.equal(again.body.id, sent.id);
  assert.ok(['queued', 'delivered'].includes(again.body.status));
  assert.equal(again.body.error, undefined);
  const answered = await waitForMessages(server, device.token, 'the answer', (l) => l.some((m) => m.text === 'Réparé : Bonjour'));
  assert.deepEqual(answered.map((m) => [m.direction, m.status]), [
    ['to_lead', 'delivered'],
    ['to_ulmarin', 'failed'],
    ['to_ulmarin', 'delivered'],
  ]);
  assert.equal(answered[0].error, undefined);

  // Only a failed message of this device's own.
  const echoed = await send('echo', { text: 'Écho' });
  const other = await pairDevice(server, { name: 'autre' });
  const refused: [string, string | undefined, number, string][] = [
    ['unknown', 'inconnu', 404, 'Message introuvable.'],
    ['another device’s', undefined, 404, 'Message introuvable.'],
    ['an agent message', answered[1].id, 404, 'Message introuvable.'],
    ['delivered', echoed.id, 409, 'Ce message n’a pas échoué.'],
  ];
  for (const [label, id, status, message] of refused) {
    const res = id === undefined ? await retry(sent.id, other.token) : await retry(id);
    assert.equal(res.status, status, label);
    assert.equal(res.body.error.message, message, label);
  }
  assert.equal((await server.device(device.token, 'GET', '/v1/channels')).body.channels.find((c: any) => c.id === channel('echo')).specialty, undefined);
});

test('a retried note is not transcribed twice when only its bot failed', async (t) => {
  const dir = scratch(t);
  const heard = botProgram(dir, 'heard', 'console.log("bonjour le monde")');
  const { server, device, send } = await serverWithBots(t, [{ name: 'flaky', kind: 'command', command: flakyBot(dir) }], {
    env: { PARVOX_TRANSCRIBER: JSON.stringify(heard) },
  });
  const sent = await send('flaky', { audioBase64: NOTE.toString('base64') });
  assert.equal(sent.audio, true);
  await waitForMessages(server, device.token, 'the failure', (l) => l[0].status === 'failed');
  fs.writeFileSync(path.join(dir, 'fixed'), '');
  const again = await server.device(device.token, 'POST', `/v1/messages/${sent.id}/retry`, {});
  assert.equal(again.status, 200);
  assert.ok(['queued', 'delivered'].includes(again.body.status), 'heard already: straight back in the queue');
  const list = await waitForMessages(server, device.token, 'the answer', (l) => l.length === 3);
  assert.equal(list[0].text, 'bonjour le monde');
  assert.equal(list[0].audio, true);
  assert.equal(list[2].text, 'Réparé : bonjour le monde');
});

test('a note whose transcription failed is retried once the transcriber is fixed', async (t) => {
  const dir = scratch(t);
  const transcriber = botProgram(dir, 'transcriber', `
    import fs from 'node:fs';
    if (!fs.existsSync(${JSON.stringify(path.join(dir, 'model'))})) { console.error('modèle introuvable'); process.exit(1); }
    console.log('salut');
  `);
  const { server, device, send } = await serverWithBots(t, [{ name: 'echo', kind: 'echo' }], { env: { PARVOX_TRANSCRIBER: JSON.stringify(transcriber) } });
  const sent = await send('echo', { audioBase64: NOTE.toString('base64') });
  const failed = await waitForMessages(server, device.token, 'the failure', (l) => l[0].status === 'failed');
  assert.equal(failed[0].error, 'Le transcripteur a échoué (code de sortie 1). Sortie d’erreur : modèle introuvable');
  fs.writeFileSync(path.join(dir, 'model'), '');
  const again = await server.device(device.token, 'POST', `/v1/messages/${sent.id}/retry`, {});
  assert.equal(again.status, 200);
  assert.ok(['transcribing', 'delivered'].includes(again.body.status), 'not heard yet: transcribed again');
  const list = await waitForMessages(server, device.token, 'the answer', (l) => l.length === 3);
  assert.deepEqual(list.map((m) => [m.text, m.status]), [
    ['salut', 'delivered'],
    ['Le transcripteur a échoué (code de sortie 1). Sortie d’erreur : modèle introuvable', 'failed'],
    ['salut', 'delivered'],
  ]);
});

test('a queued message names the bot it waits for only while that bot is unreachable', async (t) => {
  const dir = scratch(t);
  const gate = path.join(dir, 'open');
  // Answers once the gate file exists: its channel stays busy until then.
  const slow = botProgram(dir, 'slow', `
    import fs from 'node:fs';
    let s = ''; for await (const c of process.stdin) s += c;
    while (!fs.existsSync(${JSON.stringify(gate)})) await new Promise((r) => setTimeout(r, 20));
    console.log('Lent : ' + JSON.parse(s).text);
  `);
  const bots = [
    { name: 'slow', kind: 'command', command: slow, specialty: 'Prend son temps' },
    { name: 'lead', kind: 'echo', specialty: '', paused: true },
  ];
  const { server, device, send } = await serverWithBots(t, bots);
  const waiting = (l: any[]) => l.filter((m) => m.direction === 'to_lead').map((m) => [m.text, m.status, m.waiting_for]);

  const paused = await send('lead', { text: 'Pause ?' });
  assert.equal(paused.waiting_for, 'lead');
  const first = await send('slow', { text: 'Un' });
  const behind = await send('slow', { text: 'Deux' });
  assert.equal(first.waiting_for, undefined);
  assert.equal(behind.waiting_for, undefined, 'behind another turn is not unreachable');
  const started = await waitForMessages(server, device.token, 'the first turn taken', (l) => l.some((m) => m.text === 'Un' && m.status === 'delivered'));
  assert.deepEqual(waiting(started), [
    ['Pause ?', 'queued', 'lead'],
    ['Un', 'delivered', undefined],
    ['Deux', 'queued', undefined],
  ]);
  const listed = (await server.device(device.token, 'GET', '/v1/channels')).body.channels;
  assert.deepEqual(listed.map((c: any) => [c.name, c.specialty]), [['SLOW', 'Prend son temps'], ['LEAD', undefined]]);

  // Paused in turn: its waiting message says so, at once in the list and on the device's stream.
  const stream = await deviceEvents(server, device.token);
  t.after(() => stream.close());
  writeBots(server.dataDir, [{ ...bots[0], paused: true }, { ...bots[1], paused: false }]);
  await stream.next('Deux waiting for slow', (e) => e.name === 'message' && e.data.id === behind.id && e.data.waiting_for === 'slow');
  const list = await waitForMessages(server, device.token, 'lead unpaused', (l) => l.some((m) => m.text === 'Pause ?' && m.status === 'delivered'));
  assert.deepEqual(waiting(list).slice(1), [
    ['Un', 'delivered', undefined],
    ['Deux', 'queued', 'slow'],
  ]);
  writeBots(server.dataDir, [bots[0], { ...bots[1], paused: false }]);
  fs.writeFileSync(gate, '');
  await waitForMessages(server, device.token, 'both answers', (l) => l.filter((m) => m.text.startsWith('Lent')).length === 2);
});
