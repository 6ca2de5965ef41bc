import assert from 'node:assert/strict';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import test, { type TestContext } from 'node:test';
import { DEFAULT_WHISPER_MODEL, parseTranscriberSetting } from '../src/transcriber-setting.ts';
import { onPath, opusOf, toneWav } from '../test-support/audio.ts';
import { botProgram, EventStream, makeDataDir, NODE, serverWithBots, startServer, waitFor, waitForMessages } from '../test-support/harness.ts';

const SUPPORT = path.resolve(import.meta.dirname, '../test-support/audio.ts');
const TONE = toneWav({ seconds: 1.5 });

function scratch(t: TestContext): string {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'parvox-transcriber-'));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  return dir;
}

const command = (argv: string[], extra: Record<string, unknown> = {}) => JSON.stringify({ kind: 'command', command: argv, ...extra });

// The bot answers with what it was given, so the test sees the text the bot saw.
const TELL = 'let s = ""; for await (const c of process.stdin) s += c; const i = JSON.parse(s); console.log(JSON.stringify([i.text, typeof i.audioPath]));';

test('the setting: a JSON array is a command, an object names its kind, unset is the built-in Whisper, and a bad one says why in French', () => {
  const whisper = parseTranscriberSetting(null);
  assert.equal(whisper.kind, 'whisper');
  assert.ok(whisper.kind === 'whisper' && whisper.model === DEFAULT_WHISPER_MODEL && whisper.language === 'fr' && whisper.threads >= 1);
  assert.deepEqual(parseTranscriberSetting('["pocketsphinx_continuous", "-infile"]'), { kind: 'command', command: ['pocketsphinx_continuous', '-infile'], appendOriginal: false, timeoutSeconds: 60, timeoutFactor: 3 });
  const openai = parseTranscriberSetting('{"kind": "openai", "baseUrl": "http://127.0.0.1:8080/v1/", "apiKeyEnv": "CLE", "language": "auto"}');
  assert.deepEqual(openai, { kind: 'openai', baseUrl: 'http://127.0.0.1:8080/v1', model: 'whisper-1', language: 'auto', apiKeyEnv: 'CLE', apiKeyFile: null, maxOutputBytes: 1048576, timeoutSeconds: 60, timeoutFactor: 3 });
  assert.equal(parseTranscriberSetting('{"kind": "whisper", "model": "/srv/modeles/whisper-small"}').kind, 'whisper');

  const bad: [string, RegExp][] = [
    ['whisper-cli -f', /n’est pas du JSON valide/],
    ['[]', /« command » doit être une liste JSON de textes/],
    ['42', /attendu un objet/],
    ['{"kind": "vosk"}', /« kind » doit être « whisper », « openai », « command » ou « none »/],
    ['{"kind": "whisper", "modele": "x/y"}', /clé inconnue pour le type « whisper » : « modele »/],
    ['{"kind": "whisper", "model": "../modeles"}', /« model » doit être un nom du hub/],
    ['{"kind": "whisper", "threads": 0}', /« threads » doit être un nombre entier positif/],
    ['{"kind": "whisper", "language": "français"}', /« language » doit être un code de langue/],
    ['{"kind": "openai", "baseUrl": "ftp://x"}', /« baseUrl » doit être une adresse http ou https/],
    ['{"kind": "openai", "baseUrl": "http://x", "apiKey": "sk-secret"}', /la clé n’a pas sa place dans ce réglage/],
    ['{"kind": "openai", "baseUrl": "http://x", "apiKeyFile": "cle.txt"}', /« apiKeyFile » doit être un chemin absolu/],
  ];
  for (const [value, reason] of bad) {
    const setting = parseTranscriberSetting(value);
    assert.equal(setting.kind, 'invalid', value);
    assert.match((setting as { reason: string }).reason, /^PARVOX_TRANSCRIBER /, value);
    assert.match((setting as { reason: string }).reason, reason, value);
    assert.ok(!(setting as { reason: string }).reason.includes('sk-secret'));
  }
});

test('a command transcriber gets the note’s file then a 16 kHz mono WAV of it, and its text joins the message', async (t) => {
  const dir = scratch(t);
  // Says what it was given: the original's first bytes, and the WAV's format, length and pitch.
  const probe = botProgram(dir, 'probe', `
    import fs from 'node:fs';
    import { pitch, readPcm16 } from ${JSON.stringify(SUPPORT)};
    const [original, wav] = process.argv.slice(-2);
    const pcm = readPcm16(fs.readFileSync(wav));
    console.log(JSON.stringify({
      original: [original.endsWith('.bin'), fs.readFileSync(original).subarray(0, 4).toString('latin1')],
      wav: [wav.endsWith('.wav'), pcm.rate, pcm.channels, pcm.bits],
      seconds: Math.round(pcm.samples.length / pcm.rate * 10) / 10,
      hz: Math.round(pitch(pcm.samples, pcm.rate) / 10) * 10,
    }));
  `);
  const { send, replyTo } = await serverWithBots(t, [
    { name: 'tell', kind: 'command', command: botProgram(dir, 'tell', TELL) },
    { name: 'echo', kind: 'echo' },
  ], { env: { PARVOX_TRANSCRIBER: command(probe) } });

  const heard = { wav: [true, 16000, 1, 16], seconds: 1.5, hz: 440 };
  const wav = await replyTo((await send('tell', { text: 'Note :', audioBase64: TONE.toString('base64') })).id);
  const [first, second] = wav.message.text.split('\n');
  assert.equal(first, 'Note :');
  assert.deepEqual(JSON.parse(second), { original: [true, 'RIFF'], ...heard });
  assert.deepEqual(JSON.parse(wav.reply.text), [wav.message.text, 'string'], 'the bot saw the transcript and still has the audio');

  if (onPath('opusenc')) {
    const file = path.join(dir, 'tone.wav');
    fs.writeFileSync(file, TONE);
    // With a transcriber even the echo bot waits for the words.
    const sent = await send('echo', { audioBase64: opusOf(file, dir).toString('base64') });
    assert.equal(sent.status, 'transcribing');
    const ogg = await replyTo(sent.id);
    const said = JSON.parse(ogg.reply.text);
    // Opus pads the start; the length stays within a few hundredths of a second.
    assert.ok(Math.abs(said.seconds - 1.5) <= 0.1, String(said.seconds));
    assert.deepEqual({ ...said, seconds: 1.5 }, { original: [true, 'OggS'], ...heard });
  } else {
    t.diagnostic('opusenc absent : la partie Ogg Opus est sautée');
  }
});

test('a transcriber that fails, hears nothing, overstays or is set wrong fails the turn with the reason', async (t) => {
  const dir = scratch(t);
  const cases: [string, string, string][] = [
    ['exit', command([NODE, '-e', 'process.exit(2)']), 'Le transcripteur a échoué (code de sortie 2).'],
    ['empty', command([NODE, '-e', '']), 'Le transcripteur n’a reconnu aucune parole dans l’enregistrement.'],
    ['missing', JSON.stringify([path.join(dir, 'nowhere')]), `Le transcripteur est introuvable (${path.join(dir, 'nowhere')}).`],
    ['too long', command([NODE, '-e', 'setTimeout(() => {}, 60_000)'], { timeoutSeconds: 0.5, timeoutFactor: 0.2 }), 'La transcription a dépassé 0,8 s (note de 1,5 s) : elle a été arrêtée.'],
    ['bad setting', '{"kind": "whisper", "threads": "4"}', 'PARVOX_TRANSCRIBER est invalide : « threads » doit être un nombre entier positif.'],
    ['no model', JSON.stringify({ kind: 'whisper', model: path.join(dir, 'absent') }), `Le modèle de transcription est introuvable : le dossier ${path.join(dir, 'absent')} n’existe pas.`],
    ['empty model folder', JSON.stringify({ kind: 'whisper', model: dir }), `Le dossier du modèle de transcription (${dir}) ne contient pas de modèle Whisper lisible (fichiers ONNX et configuration).`],
  ];
  await Promise.all(cases.map(([label, transcriber, reason]) => t.test(label, async (t) => {
    const { send, replyTo, server } = await serverWithBots(t, [{ name: 'tell', kind: 'command', command: botProgram(dir, 'tell', TELL) }], {
      env: { PARVOX_TRANSCRIBER: transcriber },
    });
    const sent = await send('tell', { audioBase64: TONE.toString('base64') });
    assert.equal(sent.status, 'transcribing');
    const { message, reply } = await replyTo(sent.id, 30_000);
    assert.equal(message.status, 'failed');
    assert.equal(message.progress, undefined);
    assert.equal(reply.text, reason);
    if (label === 'bad setting') assert.match(server.stdout, /PARVOX_TRANSCRIBER est invalide : « threads » .* : les messages vocaux ne seront pas transcrits/);
  })));
});

test('notes are transcribed one at a time in the order they came, the next one saying it waits', async (t) => {
  const dir = scratch(t);
  const gate = path.join(dir, 'gate');
  const journal = path.join(dir, 'journal');
  // Notes its start, waits for the gate, notes its end; says the note's length.
  const slow = botProgram(dir, 'slow', `
    import fs from 'node:fs';
    const wav = process.argv[2];
    const seconds = (fs.statSync(wav).size - 44) / 32000;
    fs.appendFileSync(${JSON.stringify(journal)}, 'début ' + seconds + '\\n');
    while (!fs.existsSync(${JSON.stringify(gate)})) await new Promise((r) => setTimeout(r, 10));
    fs.appendFileSync(${JSON.stringify(journal)}, 'fin ' + seconds + '\\n');
    console.log('note de ' + seconds + ' s');
  `);
  const { send, replyTo, server, device, channel } = await serverWithBots(t, [{ name: 'a', kind: 'echo' }, { name: 'b', kind: 'echo' }], {
    env: { PARVOX_TRANSCRIBER: command([slow[0]!, slow[1]!, '{wav}', '--']) },
  });
  const stream = await EventStream.open(server.port, '/v1/events', { Authorization: `Bearer ${device.token}` });
  t.after(() => stream.close());
  // Two channels, so that only the transcriber's queue keeps them apart.
  const first = await send('a', { audioBase64: toneWav({ seconds: 1 }).toString('base64') });
  const second = await send('b', { audioBase64: toneWav({ seconds: 2 }).toString('base64') });
  const list = await waitForMessages(server, device.token, 'both notes under way', (l) =>
    l.find((m) => m.id === first.id)?.progress === 'Transcription en cours…' && l.find((m) => m.id === second.id)?.progress === 'En attente de transcription…');
  assert.deepEqual(list.filter((m) => m.direction === 'to_lead').map((m) => m.status), ['transcribing', 'transcribing']);
  assert.ok(stream.events.some((e) => e.name === 'message' && e.data.id === second.id && e.data.progress === 'En attente de transcription…'), 'phones are told');
  fs.writeFileSync(gate, '');
  assert.equal((await replyTo(first.id)).reply.text, 'note de 1 s');
  const done = await replyTo(second.id);
  assert.equal(done.reply.text, 'note de 2 s');
  assert.equal(done.message.status, 'delivered');
  assert.equal(done.message.progress, undefined);
  assert.equal(fs.readFileSync(journal, 'utf8'), 'début 1\nfin 1\ndébut 2\nfin 2\n');
  assert.ok(channel('a') !== channel('b'));
});

// A transcription server as whisper.cpp's and OpenAI's: each path prefix behaves its own way.
async function fakeTranscriptionServer(t: TestContext) {
  const seen: { path: string; headers: http.IncomingHttpHeaders; body: Buffer }[] = [];
  const server = http.createServer((req, res) => {
    const chunks: Buffer[] = [];
    req.on('data', (c) => chunks.push(c));
    req.on('end', () => {
      seen.push({ path: req.url ?? '', headers: req.headers, body: Buffer.concat(chunks) });
      switch ((req.url ?? '').split('/')[1]) {
        case 'plain':
          return res.writeHead(200, { 'Content-Type': 'application/json' }).end(JSON.stringify({ text: '  Bonjour, on est lundi.\n' }));
        case 'error':
          return res.writeHead(500, { 'Content-Type': 'application/json' }).end(JSON.stringify({ error: { message: 'model cle-secrete-42 not loaded' } }));
        case 'slow':
          return setTimeout(() => res.writeHead(200, { 'Content-Type': 'application/json' }).end('{"text": "trop tard"}'), 20_000).unref();
        case 'huge':
          return res.writeHead(200, { 'Content-Type': 'application/json' }).end(JSON.stringify({ text: 'bla '.repeat(400_000) }));
      }
    });
  });
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  t.after(() => {
    server.closeAllConnections();
    server.close();
  });
  return { seen, base: `http://127.0.0.1:${(server.address() as { port: number }).port}` };
}

test('an openai transcriber posts the note as WAV with the model, the language and the key, and fails clearly on an error, a slow or a huge answer', async (t) => {
  const dir = scratch(t);
  const fake = await fakeTranscriptionServer(t);
  const cases: [string, Record<string, unknown>, string, boolean][] = [
    ['plain', {}, 'Bonjour, on est lundi.', true],
    ['error', {}, 'Le service de transcription (127.0.0.1:PORT) a répondu par une erreur (HTTP 500) : model … not loaded', false],
    ['slow', { timeoutSeconds: 0.5, timeoutFactor: 0 }, 'La transcription a dépassé 0,5 s (note de 1,5 s) : elle a été arrêtée.', false],
    ['huge', {}, `La réponse du service de transcription dépasse ${(1048576).toLocaleString('fr-FR')} octets.`, false],
  ];
  await Promise.all(cases.map(([name, extra, expected, ok]) => t.test(name, async (t) => {
    const setting = { kind: 'openai', baseUrl: `${fake.base}/${name}/v1`, model: 'whisper-large-v3', apiKeyEnv: 'CLE_TRANSCRIPTION', ...extra };
    const { send, replyTo } = await serverWithBots(t, [{ name: 'tell', kind: 'command', command: botProgram(dir, 'tell', TELL) }], {
      env: { PARVOX_TRANSCRIBER: JSON.stringify(setting), CLE_TRANSCRIPTION: 'cle-secrete-42' },
    });
    const { message, reply } = await replyTo((await send('tell', { audioBase64: TONE.toString('base64') })).id, 30_000);
    const port = new URL(fake.base).port;
    assert.equal(message.status, ok ? 'delivered' : 'failed', reply.text);
    assert.equal(ok ? message.text : reply.text, expected.replace('PORT', port));
  })));
  const posted = fake.seen.find((s) => s.path === '/plain/v1/audio/transcriptions')!;
  assert.equal(posted.headers.authorization, 'Bearer cle-secrete-42');
  assert.match(String(posted.headers['content-type']), /^multipart\/form-data; boundary=/);
  const body = posted.body.toString('latin1');
  assert.match(body, /name="model"\r\n\r\nwhisper-large-v3\r\n/);
  assert.match(body, /name="language"\r\n\r\nfr\r\n/);
  const wavAt = body.indexOf('RIFF');
  assert.ok(body.includes('filename="note.wav"') && wavAt > 0);
  assert.equal(posted.body.readUInt32LE(wavAt + 24), 16000, 'the WAV is at 16 kHz');
  assert.equal(posted.body.readUInt16LE(wavAt + 22), 1, 'mono');
});

test('pocketsphinx, fed the WAV, hears what espeak-ng says', { skip: ['pocketsphinx_continuous', 'espeak-ng'].every(onPath) ? false : 'pocketsphinx_continuous ou espeak-ng absent' }, async (t) => {
  const dir = scratch(t);
  const spoken = path.join(dir, 'spoken.wav');
  (await import('node:child_process')).execFileSync('espeak-ng', ['-v', 'en-us', '-w', spoken, 'hello world, this is a test']);
  const { send, replyTo } = await serverWithBots(t, [{ name: 'tell', kind: 'command', command: botProgram(dir, 'tell', TELL) }], {
    env: { PARVOX_TRANSCRIBER: JSON.stringify(['pocketsphinx_continuous', '-infile']) },
  });
  // The setting of earlier versions: the tool gets the WAV as its one argument, last.
  const { message, reply } = await replyTo((await send('tell', { audioBase64: fs.readFileSync(spoken).toString('base64') })).id, 60_000);
  assert.match(message.text, /\bworld\b/);
  assert.deepEqual(JSON.parse(reply.text), [message.text, 'string']);
});

test('a note cut short by a kill is transcribed again after the restart, and one already heard keeps its words once', async (t) => {
  const dir = scratch(t);
  const dataDir = makeDataDir();
  t.after(() => fs.rmSync(dataDir, { recursive: true, force: true }));
  const journal = path.join(dir, 'journal');
  const gate = (name: string) => path.join(dir, name);
  // Each waits for its gate (10 s at most: a kill -9 leaves it running on its own).
  const wait = (name: string) => `for (let i = 0; i < 1000 && !fs.existsSync(${JSON.stringify(gate(name))}); i++) await new Promise((r) => setTimeout(r, 10));`;
  const hear = botProgram(dir, 'hear', `
    import fs from 'node:fs';
    fs.appendFileSync(${JSON.stringify(journal)}, 'écoute\\n');
    ${wait('heard')}
    console.log('bonjour');
  `);
  const hold = botProgram(dir, 'hold', `
    import fs from 'node:fs';
    let s = ''; for await (const c of process.stdin) s += c;
    ${wait('answered')}
    console.log('reçu : ' + JSON.parse(s).text);
  `);
  const env = { PARVOX_TRANSCRIBER: command(hear) };
  const first = await serverWithBots(t, [{ name: 'echo', kind: 'echo' }, { name: 'hold', kind: 'command', command: hold }], { env, dataDir });
  const token = first.device.token;
  const killed = async (server: { child: { kill: (s: NodeJS.Signals) => boolean }; exited: Promise<unknown> }) => {
    server.child.kill('SIGKILL');
    await server.exited;
  };

  // Killed while the transcriber listens.
  const during = await first.send('echo', { audioBase64: TONE.toString('base64') });
  await waitFor('the transcriber to start', () => fs.existsSync(journal));
  await killed(first.server);
  fs.writeFileSync(gate('heard'), '');
  let server = await startServer(t, { env, dataDir });
  await waitForMessages(server, token, 'the note transcribed again', (l) => l.some((m) => m.direction === 'to_ulmarin' && m.text === 'bonjour'));
  const again = (await server.device(token, 'GET', `/v1/messages/${during.id}`)).body;
  assert.deepEqual([again.status, again.text], ['delivered', 'bonjour']);
  assert.equal(fs.readFileSync(journal, 'utf8'), 'écoute\nécoute\n');

  // Killed while the bot answers: the words are kept, not heard twice.
  const after = (await server.device(token, 'POST', '/v1/messages', { channelId: first.channel('hold'), audioBase64: TONE.toString('base64') })).body;
  await waitForMessages(server, token, 'the bot to have the note', (l) => l.find((m) => m.id === after.id)?.status === 'delivered');
  await killed(server);
  fs.writeFileSync(gate('answered'), '');
  server = await startServer(t, { env, dataDir });
  const list = await waitForMessages(server, token, 'the reply', (l) => l.some((m) => m.text === 'reçu : bonjour'));
  assert.equal(list.find((m) => m.id === after.id).text, 'bonjour');
  assert.equal(fs.readFileSync(journal, 'utf8'), 'écoute\nécoute\nécoute\n');
});
