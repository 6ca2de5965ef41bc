// Runs the tests that need a Whisper model from the hub. Where the hub cannot be reached they are
// skipped (exit 77, which ctest reports as skipped) with the reason; they never fail for it.
import { spawnSync } from 'node:child_process';
import path from 'node:path';
import { DEFAULT_WHISPER_MODEL } from '../src/transcriber-setting.ts';

const hub = (process.env.HF_ENDPOINT ?? 'https://huggingface.co').replace(/\/+$/, '');
try {
  const answer = await fetch(`${hub}/${DEFAULT_WHISPER_MODEL}/resolve/main/config.json`, { signal: AbortSignal.timeout(30_000) });
  await answer.body?.cancel();
  if (!answer.ok) {
    console.log(`Tests de transcription sautés : le hub de modèles (${hub}) ne sert pas ${DEFAULT_WHISPER_MODEL} (HTTP ${answer.status}).`);
    process.exit(77);
  }
} catch (err) {
  const cause = (err as Error).cause as NodeJS.ErrnoException | undefined;
  console.log(`Tests de transcription sautés : le hub de modèles (${hub}) est injoignable (${cause?.code ?? cause?.message ?? (err as Error).message}).`);
  process.exit(77);
}
const dir = import.meta.dirname;
const run = spawnSync(process.execPath, ['--test', '--test-concurrency=1', 'test-speech/*.test.ts'], { stdio: 'inherit', cwd: path.dirname(dir) });
process.exit(run.status ?? 1);
