import os from 'node:os';
import { withErrorOutput } from './error-output.ts';
import { runProgram } from './program.ts';

const TIMEOUT_MS = 120_000;
const MAX_OUTPUT_BYTES = 1024 * 1024;

export type Transcriber = { argv: string[] } | { invalid: string } | null;

// PARVOX_TRANSCRIBER: a JSON array holding a program and its arguments; the audio file's path
// goes last. Read once at start, like the rest of the configuration.
export function parseTranscriber(text: string | null): Transcriber {
  if (text === null) return null;
  let argv: unknown;
  try {
    argv = JSON.parse(text);
  } catch {
    argv = null;
  }
  if (!Array.isArray(argv) || argv[0] === '' || !argv.every((a) => typeof a === 'string') || argv.length === 0) {
    return { invalid: 'PARVOX_TRANSCRIBER doit être une liste JSON de textes : un programme et ses arguments' };
  }
  return { argv: argv as string[] };
}

// The transcriber is the user's own tool, like the server: it sees the server's environment
// but for the PARVOX_ settings (the control token among them).
function transcriberEnv(): NodeJS.ProcessEnv {
  const env: NodeJS.ProcessEnv = {};
  for (const [key, value] of Object.entries(process.env)) if (!key.startsWith('PARVOX_')) env[key] = value;
  return env;
}

export type Transcript = { ok: true; text: string } | { ok: false; reason: string };

export async function transcribe(argv: readonly string[], audioPath: string): Promise<Transcript> {
  const result = await runProgram({
    argv: [...argv, audioPath],
    cwd: os.tmpdir(),
    env: transcriberEnv(),
    stdin: null,
    timeoutMs: TIMEOUT_MS,
    maxOutputBytes: MAX_OUTPUT_BYTES,
  });
  const program = argv[0];
  switch (result.outcome) {
    case 'ok':
      return { ok: true, text: result.stdout.trim() };
    case 'timeout':
      return { ok: false, reason: withErrorOutput('Le transcripteur n’a pas rendu de texte en 120 s.', result.stderr) };
    case 'too-large':
      return { ok: false, reason: 'Le transcripteur a rendu un texte de plus d’1 Mo.' };
    case 'exit':
      return { ok: false, reason: withErrorOutput(`Le transcripteur a échoué (${result.code !== null ? `code de sortie ${result.code}` : `signal ${result.signal}`}).`, result.stderr) };
    case 'spawn-failed':
      return { ok: false, reason: result.code === 'ENOENT' ? `Le transcripteur est introuvable (${program}).` : `Le transcripteur n’a pas pu être lancé (${result.code}).` };
  }
}
