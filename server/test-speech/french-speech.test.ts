// The default pipeline as a new user gets it: no setting, a fresh cache, French notes in Ogg Opus.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import test from 'node:test';
import { opusOf } from '../test-support/audio.ts';
import { EventStream, serverWithBots, waitFor } from '../test-support/harness.ts';
import { FRENCH_SENTENCES, wordErrors, wordErrorRate } from '../test-support/wer.ts';

// Measured with espeak-ng's formant voice, which Whisper's base model hears far worse than a person:
// 0.64 on this table. The bound catches a broken pipeline (wrong rate, silence, English), which
// scores 1 or more.
const MAX_WORD_ERROR_RATE = 0.85;
const NOTE_TIMEOUT_MS = 300_000;
// Fresh for the first test, which sees the download; the ones after it load from there.
const CACHE = fs.mkdtempSync(path.join(os.tmpdir(), 'parvox-speech-cache-'));
test.after(() => fs.rmSync(CACHE, { recursive: true, force: true }));

// Slow, as one speaks to a dictation; espeak-ng's default pace is beyond what the model follows.
function frenchNotes(dir: string): Buffer[] {
  return FRENCH_SENTENCES.map((sentence, i) => {
    const wav = path.join(dir, `phrase-${i + 1}.wav`);
    execFileSync('espeak-ng', ['-v', 'fr', '-s', '95', '-g', '6', '-w', wav, sentence]);
    return opusOf(wav, dir);
  });
}

test('French notes sent as Ogg Opus come back as text from the default model, downloaded once with its progress shown', async (t) => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'parvox-speech-'));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  const cache = CACHE;
  const notes = frenchNotes(dir);
  // No PARVOX_TRANSCRIBER at all: what a fresh install runs.
  const env = { PARVOX_TRANSCRIBER: undefined, XDG_CACHE_HOME: cache };
  const { server, device, send, replyTo } = await serverWithBots(t, [{ name: 'echo', kind: 'echo' }], { env });
  const stream = await EventStream.open(server.port, '/v1/events', { Authorization: `Bearer ${device.token}` });
  t.after(() => stream.close());

  const sent: { id: string; status: string }[] = [];
  for (const note of notes) sent.push(await send('echo', { audioBase64: note.toString('base64') }));
  assert.ok(sent.every((m) => m.status === 'transcribing'));
  const pairs = [];
  for (const [i, m] of sent.entries()) {
    const { message, reply } = await replyTo(m.id, NOTE_TIMEOUT_MS);
    assert.equal(message.status, 'delivered', reply.text);
    assert.equal(reply.text, message.text, 'the echo bot answered the transcript');
    pairs.push({ said: FRENCH_SENTENCES[i]!, heard: message.text });
    const { errors, words } = wordErrors(FRENCH_SENTENCES[i]!, message.text);
    t.diagnostic(`${errors}/${words} « ${FRENCH_SENTENCES[i]} » → « ${message.text} »`);
  }
  const rate = wordErrorRate(pairs);
  t.diagnostic(`taux d’erreur sur les mots : ${rate.toFixed(3)} (borne ${MAX_WORD_ERROR_RATE})`);
  assert.ok(rate <= MAX_WORD_ERROR_RATE, `taux d’erreur ${rate.toFixed(3)} > ${MAX_WORD_ERROR_RATE}`);

  // The first note waited for the download, and said so.
  const lines = stream.events.filter((e) => e.name === 'message' && e.data.id === sent[0].id).map((e) => e.data.progress);
  assert.ok(lines.some((l) => /^Téléchargement du modèle de transcription : \d+ %$/.test(l ?? '')), JSON.stringify(lines));
  assert.ok(lines.includes('Transcription en cours…'));
  const downloads = server.stdout.split('\n').filter((l) => l.includes('Téléchargement du modèle de transcription'));
  assert.ok(downloads.length >= 2 && downloads.length <= 6, `a few lines, not one per chunk:\n${downloads.join('\n')}`);
  assert.match(server.stdout, /Modèle de transcription « onnx-community\/whisper-base » téléchargé/);
  assert.ok(fs.readdirSync(path.join(cache, 'parvox-lead', 'models')).length > 0, 'the model is in the user’s cache');

  // A second server on the same cache loads it from there, and lets it go once idle.
  const again = await serverWithBots(t, [{ name: 'echo', kind: 'echo' }], { env: { ...env, PARVOX_TRANSCRIBER: '{"kind": "whisper", "idleSeconds": 1}' } });
  const { message } = await again.replyTo((await again.send('echo', { audioBase64: notes[4]!.toString('base64') })).id, NOTE_TIMEOUT_MS);
  assert.equal(message.text, pairs[4]!.heard);
  assert.doesNotMatch(again.server.stdout, /Téléchargement/);
  assert.match(again.server.stdout, /Modèle de transcription « onnx-community\/whisper-base » chargé en/);
  await waitFor('the model to be unloaded', () => again.server.stdout.includes('Modèle de transcription déchargé après 1 s sans note'));
});

test('a model the hub does not have fails the note with a French reason', async (t) => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'parvox-speech-'));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  const { send, replyTo } = await serverWithBots(t, [{ name: 'echo', kind: 'echo' }], {
    env: { PARVOX_TRANSCRIBER: JSON.stringify({ kind: 'whisper', model: 'parvox-lead/modele-qui-n-existe-pas' }), XDG_CACHE_HOME: dir },
  });
  const { message, reply } = await replyTo((await send('echo', { audioBase64: frenchNotes(dir)[0]!.toString('base64') })).id, 60_000);
  assert.equal(message.status, 'failed');
  assert.equal(reply.text, 'Le modèle de transcription « parvox-lead/modele-qui-n-existe-pas » est introuvable sur le hub de modèles.');
});

test('a note the model cannot finish in its time fails with the reason, and the next note gets a fresh model', async (t) => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'parvox-speech-'));
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  const { send, replyTo, server } = await serverWithBots(t, [{ name: 'echo', kind: 'echo' }], {
    env: { PARVOX_TRANSCRIBER: JSON.stringify({ kind: 'whisper', timeoutSeconds: 0.2, timeoutFactor: 0 }), XDG_CACHE_HOME: CACHE },
  });
  const notes = frenchNotes(dir).slice(0, 2);
  const sent = [];
  for (const note of notes) sent.push(await send('echo', { audioBase64: note.toString('base64') }));
  for (const m of sent) {
    const { message, reply } = await replyTo(m.id, NOTE_TIMEOUT_MS);
    assert.equal(message.status, 'failed');
    assert.match(reply.text, /^La transcription a dépassé 0,2 s \(note de [\d,]+ s\) : elle a été arrêtée\.$/);
  }
  // Stopped with the first note, the model was loaded again for the second.
  assert.equal(server.stdout.match(/Modèle de transcription « onnx-community\/whisper-base » chargé en/g)?.length, 2);
});
