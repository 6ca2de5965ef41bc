import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import test, { type TestContext } from 'node:test';
import { botProgram, NODE, serverWithBots } from '../test-support/harness.ts';

const WAV_HEADER = Buffer.concat([Buffer.from('RIFF'), Buffer.alloc(4), Buffer.from('WAVEfmt '), Buffer.alloc(32)]);

function scratch(t: TestContext): string {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'parvox-transcriber-'));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  return dir;
}

// The bot answers with what it was given, so the test sees the text the bot saw.
const TELL = 'let s = ""; for await (const c of process.stdin) s += c; const i = JSON.parse(s); console.log(JSON.stringify([i.text, typeof i.audioPath]));';

function onPath(program: string): boolean {
  return (process.env.PATH ?? '').split(':').some((dir) => fs.existsSync(path.join(dir, program)));
}

test('a transcriber’s text joins the message before the bot sees it, and the phone sees it too', async (t) => {
  const dir = scratch(t);
  const heard = botProgram(dir, 'heard', `
    import fs from 'node:fs';
    const file = process.argv.at(-1);
    process.stdout.write(fs.readFileSync(file).subarray(0, 4).toString() === 'RIFF' ? '  bonjour le monde\\n' : '');
  `);
  const { send, replyTo } = await serverWithBots(t, [
    { name: 'tell', kind: 'command', command: botProgram(dir, 'tell', TELL) },
    { name: 'echo', kind: 'echo' },
  ], { env: { PARVOX_TRANSCRIBER: JSON.stringify(heard) } });
  const audioBase64 = WAV_HEADER.toString('base64');

  const voice = await replyTo((await send('tell', { audioBase64 })).id);
  assert.equal(voice.message.text, 'bonjour le monde');
  assert.deepEqual(JSON.parse(voice.reply.text), ['bonjour le monde', 'string']);
  const both = await replyTo((await send('tell', { text: 'Note :', audioBase64 })).id);
  assert.equal(both.message.text, 'Note :\nbonjour le monde');

  // With a transcriber even the echo bot waits for the words.
  const sent = await send('echo', { audioBase64 });
  assert.equal(sent.status, 'queued');
  assert.equal((await replyTo(sent.id)).reply.text, 'bonjour le monde');
});

test('a transcriber that fails, hears nothing or is set wrong fails the turn with the reason', async (t) => {
  const dir = scratch(t);
  const cases: [string, string, string][] = [
    ['exit', JSON.stringify([NODE, '-e', 'process.exit(2)']), 'Le transcripteur a échoué (code de sortie 2).'],
    ['empty', JSON.stringify([NODE, '-e', '']), 'Le transcripteur n’a reconnu aucune parole dans l’enregistrement.'],
    ['missing', JSON.stringify([path.join(dir, 'nowhere')]), `Le transcripteur est introuvable (${path.join(dir, 'nowhere')}).`],
    ['shell line', 'whisper-cli -f', 'PARVOX_TRANSCRIBER doit être une liste JSON de textes : un programme et ses arguments.'],
  ];
  for (const [label, transcriber, reason] of cases) {
    await t.test(label, async (t) => {
      const { send, replyTo } = await serverWithBots(t, [{ name: 'tell', kind: 'command', command: botProgram(dir, 'tell', TELL) }], {
        env: { PARVOX_TRANSCRIBER: transcriber },
      });
      const { message, reply } = await replyTo((await send('tell', { audioBase64: WAV_HEADER.toString('base64') })).id);
      assert.equal(message.status, 'failed');
      assert.equal(reply.text, reason);
    });
  }
});

const engine = ['pocketsphinx_continuous', 'espeak-ng', 'sox'].every(onPath);

test('pocketsphinx hears what espeak-ng says', { skip: engine ? false : 'pocketsphinx_continuous, espeak-ng or sox missing' }, async (t) => {
  const dir = scratch(t);
  const spoken = path.join(dir, 'spoken.wav');
  const wav = path.join(dir, 'hello.wav');
  execFileSync('espeak-ng', ['-v', 'en-us', '-w', spoken, 'hello world, this is a test']);
  execFileSync('sox', [spoken, '-r', '16000', '-c', '1', '-b', '16', wav]);
  const { send, replyTo } = await serverWithBots(t, [{ name: 'tell', kind: 'command', command: botProgram(dir, 'tell', TELL) }], {
    env: { PARVOX_TRANSCRIBER: JSON.stringify(['pocketsphinx_continuous', '-infile']) },
  });
  const { message, reply } = await replyTo((await send('tell', { audioBase64: fs.readFileSync(wav).toString('base64') })).id, 60_000);
  assert.match(message.text, /\bworld\b/);
  assert.deepEqual(JSON.parse(reply.text), [message.text, 'string']);
});
