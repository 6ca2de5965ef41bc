// The French table of the speech test through each transcriber, side by side: what each heard
// and its word error rate. The notes are made as the test makes them (espeak-ng's French voice,
// Ogg Opus at 24 kb/s) and go through the server's own transcriber, queue and decoder.
//
// Usage: build/share/parvox-lead/node bench/transcribe/word-errors.ts
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { Transcriber } from '../../server/src/transcriber.ts';
import { parseTranscriberSetting } from '../../server/src/transcriber-setting.ts';
import { FRENCH_SENTENCES, wordErrorRate, wordErrors } from '../../server/test-support/wer.ts';

const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'parvox-bench-wer-'));
const notes = FRENCH_SENTENCES.map((sentence, i) => {
  const wav = path.join(dir, `${i + 1}.wav`);
  const opus = path.join(dir, `${i + 1}.opus`);
  execFileSync('espeak-ng', ['-v', 'fr', '-s', '95', '-g', '6', '-w', wav, sentence]);
  execFileSync('opusenc', ['--quiet', '--bitrate', '24', '--downmix-mono', wav, opus]);
  return opus;
});

const transcribers: [string, string][] = [
  ['pocketsphinx (en-us)', JSON.stringify(['pocketsphinx_continuous', '-infile'])],
  ['Whisper tiny (Xenova/whisper-tiny)', JSON.stringify({ kind: 'whisper', model: 'Xenova/whisper-tiny' })],
  ['Whisper base (onnx-community/whisper-base)', JSON.stringify({ kind: 'whisper' })],
];
const heard: string[][] = [];
const rates: number[] = [];
for (const [, setting] of transcribers) {
  const transcriber = new Transcriber(parseTranscriberSetting(setting));
  const texts: string[] = [];
  for (const note of notes) {
    const result = await transcriber.transcribe(note);
    texts.push(result.ok ? result.text : `(échec : ${result.reason})`);
  }
  transcriber.stop();
  heard.push(texts);
  rates.push(wordErrorRate(FRENCH_SENTENCES.map((said, i) => ({ said, heard: texts[i]! }))));
}
console.log(`| said | ${transcribers.map(([name]) => name).join(' | ')} |`);
console.log(`|---|${transcribers.map(() => '---').join('|')}|`);
for (const [i, said] of FRENCH_SENTENCES.entries()) {
  const cells = heard.map((texts) => {
    const { errors, words } = wordErrors(said, texts[i]!);
    return `${texts[i]} (${errors}/${words})`;
  });
  console.log(`| ${said} | ${cells.join(' | ')} |`);
}
console.log(`| **word error rate** | ${rates.map((r) => `**${r.toFixed(2)}**`).join(' | ')} |`);
fs.rmSync(dir, { recursive: true, force: true });
