// The built-in transcriber on this machine: real-time factor of the default model (time to
// transcribe ÷ length of the note) for 3 s, 10 s and 60 s French notes in Ogg Opus, through the
// home base (POST to the transcript on the event stream) beside the same model run alone on the
// same audio in a bare process; and the server's memory before, with the model loaded, and once
// it has been idle past its unload delay.
//
// Usage: build/share/parvox-lead/node bench/transcribe/transcribe.ts [--runs N] [--out file.json]
// Needs espeak-ng, sox and opusenc (scripts/setup), and the model hub or the model in the cache.
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import type { TestContext } from 'node:test';
import { EventStream, serverWithBots } from '../../server/test-support/harness.ts';
import { DEFAULT_WHISPER_MODEL } from '../../server/src/transcriber-setting.ts';
import { FRENCH_SENTENCES } from '../../server/test-support/wer.ts';

const args = process.argv.slice(2);
const runs = Number(args[args.indexOf('--runs') + 1] ?? 3) || 3;
const out = args.includes('--out') ? args[args.indexOf('--out') + 1] : null;
const LENGTHS = [3, 10, 60];
const IDLE_SECONDS = 5;
const here = import.meta.dirname;
const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'parvox-bench-transcribe-'));
const cleanups: (() => unknown)[] = [];
// serverWithBots wants a test context: this one runs the clean-ups at the end.
const context = { after: (f: () => unknown) => cleanups.push(f) } as unknown as TestContext;

function notes(): Map<number, string> {
  const long = path.join(dir, 'long.wav');
  execFileSync('espeak-ng', ['-v', 'fr', '-s', '95', '-g', '6', '-w', long, Array(8).fill(FRENCH_SENTENCES.join(' ')).join(' ')]);
  const files = new Map<number, string>();
  for (const seconds of LENGTHS) {
    const wav = path.join(dir, `${seconds}s.wav`);
    execFileSync('sox', [long, wav, 'trim', '0', String(seconds)]);
    const opus = path.join(dir, `${seconds}s.opus`);
    execFileSync('opusenc', ['--quiet', '--bitrate', '24', '--downmix-mono', wav, opus]);
    files.set(seconds, opus);
  }
  return files;
}

// The server and what it runs (the audio process with the model), in MiB.
function rssMiB(pid: number): number {
  const own = Number(/VmRSS:\s+(\d+)/.exec(fs.readFileSync(`/proc/${pid}/status`, 'utf8'))![1]) / 1024;
  let children: number[] = [];
  try {
    children = fs.readFileSync(`/proc/${pid}/task/${pid}/children`, 'utf8').trim().split(/\s+/).filter(Boolean).map(Number);
  } catch {
    // gone meanwhile
  }
  return own + children.reduce((sum, child) => sum + rssMiB(child), 0);
}

const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)]!;

// The model alone: the same pipeline, threads and audio, in a process of its own, timed around
// the call only (after one warm-up run, like the server's). Asked one note at a time, in turn
// with the server, so that both see the same load on the machine.
async function alone(files: Map<number, string>, threads: number): Promise<{ time: (seconds: number) => Promise<number>; close: () => void }> {
  const child = spawn(process.execPath, ['--disable-warning=ExperimentalWarning', path.join(here, 'alone.ts'), JSON.stringify({ files: Object.fromEntries(files), threads, model: DEFAULT_WHISPER_MODEL })], { stdio: ['pipe', 'pipe', 'inherit'] });
  const lines: string[] = [];
  let waiting: (() => void) | null = null;
  let buffer = '';
  child.stdout.on('data', (chunk) => {
    buffer += chunk;
    let cut: number;
    while ((cut = buffer.indexOf('\n')) !== -1) {
      lines.push(buffer.slice(0, cut));
      buffer = buffer.slice(cut + 1);
    }
    waiting?.();
  });
  const next = async () => {
    while (lines.length === 0) await new Promise<void>((resolve) => (waiting = resolve));
    return lines.shift()!;
  };
  if ((await next()) !== 'ready') throw new Error('alone.ts did not start');
  return {
    time: async (seconds) => {
      child.stdin.write(`${seconds}\n`);
      return Number(await next());
    },
    close: () => child.kill(),
  };
}

async function main() {
  const files = notes();
  const threads = Math.max(1, Math.min(4, os.availableParallelism()));
  const { server, device, send } = await serverWithBots(context, [{ name: 'echo', kind: 'echo' }], {
    env: { PARVOX_TRANSCRIBER: JSON.stringify({ kind: 'whisper', idleSeconds: IDLE_SECONDS, threads }), PARVOX_TURN_TIMINGS: '1' },
  });
  const stream = await EventStream.open(server.port, '/v1/events', { Authorization: `Bearer ${device.token}` });
  cleanups.push(() => stream.close());
  const pid = server.child.pid!;
  const memory = { beforeMiB: rssMiB(pid), loadedMiB: 0, idleMiB: 0 };

  // The note's whole way (POST, stored, transcribed, on the event stream), and the transcriber's
  // own share of it (decoding and the model, as the server logs it).
  const transcribed = async (file: string): Promise<{ ms: number; inside: number; decode: number; model: number; text: string }> => {
    const audioBase64 = fs.readFileSync(file).toString('base64');
    const logged = server.stdout.length;
    const started = performance.now();
    const sent = await send('echo', { audioBase64 });
    for (;;) {
      const done = stream.events.find((e) => e.name === 'message' && e.data.id === sent.id && e.data.status !== 'transcribing');
      const inside = /Note transcrite en ([\d.]+) ms \(décodage ([\d.]+) ms, modèle ([\d.]+) ms\)/.exec(server.stdout.slice(logged));
      if (done !== undefined && inside !== null) {
        return { ms: performance.now() - started, inside: Number(inside[1]), decode: Number(inside[2]), model: Number(inside[3]), text: done.data.text };
      }
      await new Promise((r) => setTimeout(r, 5));
    }
  };
  // The first note loads the model (and downloads it on a fresh cache): not timed.
  await transcribed(files.get(3)!);
  const model = await alone(files, threads);
  cleanups.push(model.close);
  const home: Record<number, number[]> = {};
  const inside: Record<number, number[]> = {};
  const decoding: Record<number, number[]> = {};
  const modelOnly: Record<number, number[]> = {};
  const bare: Record<number, number[]> = {};
  for (const seconds of LENGTHS) {
    home[seconds] = [];
    inside[seconds] = [];
    decoding[seconds] = [];
    modelOnly[seconds] = [];
    bare[seconds] = [];
    for (let i = 0; i < runs; i++) {
      const note = await transcribed(files.get(seconds)!);
      home[seconds].push(note.ms);
      // Read at once: the model may be unloaded while the bare one runs.
      memory.loadedMiB = Math.max(memory.loadedMiB, rssMiB(pid));
      inside[seconds].push(note.inside);
      decoding[seconds].push(note.decode);
      modelOnly[seconds].push(note.model);
      bare[seconds].push(await model.time(seconds));
    }
  }
  model.close();
  await new Promise((r) => setTimeout(r, (IDLE_SECONDS + 3) * 1000));
  memory.idleMiB = rssMiB(pid);
  const unloaded = server.stdout.includes('Modèle de transcription déchargé');

  const rows = LENGTHS.map((seconds) => {
    const h = median(home[seconds]!);
    const t = median(inside[seconds]!);
    const a = median(bare[seconds]!);
    return { seconds, homeMs: Math.round(h), transcriberMs: Math.round(t), aloneMs: Math.round(a), homeRtf: h / 1000 / seconds, transcriberRtf: t / 1000 / seconds, aloneRtf: a / 1000 / seconds, overhead: h / a - 1, transcriberOverhead: t / a - 1 };
  });
  console.log(`Modèle ${DEFAULT_WHISPER_MODEL}, ${threads} fils, ${os.availableParallelism()} cœurs, charge ${os.loadavg()[0]!.toFixed(1)}, médianes de ${runs}`);
  console.log('| note | POST → text on the event stream | transcriber (decode + model) | model alone | RTF: whole way / transcriber / alone | overhead: whole way / transcriber |');
  console.log('|---|---|---|---|---|---|');
  for (const r of rows) {
    console.log(`| ${r.seconds} s | ${r.homeMs} ms | ${r.transcriberMs} ms | ${r.aloneMs} ms | ${r.homeRtf.toFixed(3)} / ${r.transcriberRtf.toFixed(3)} / ${r.aloneRtf.toFixed(3)} | ${(r.overhead * 100).toFixed(1)} % / ${(r.transcriberOverhead * 100).toFixed(1)} % |`);
  }
  console.log('In the audio process (medians): ' + LENGTHS.map((s) => `${s} s: decoding ${median(decoding[s]!).toFixed(0)} ms, model call ${median(modelOnly[s]!).toFixed(0)} ms`).join('; '));
  console.log(`Server RSS (with its audio process): ${memory.beforeMiB.toFixed(0)} MiB before any note, ${memory.loadedMiB.toFixed(0)} MiB with the model loaded, ${memory.idleMiB.toFixed(0)} MiB after ${IDLE_SECONDS + 3} s idle (unloaded: ${unloaded})`);
  if (out !== null) fs.writeFileSync(out, JSON.stringify({ model: DEFAULT_WHISPER_MODEL, threads, runs, rows, memory, unloaded, home, inside, decoding, modelOnly, alone: bare }, null, 2));
}

try {
  await main();
} finally {
  for (const f of cleanups.reverse()) await f();
  fs.rmSync(dir, { recursive: true, force: true });
}
