// What a bot or tool said on its standard error, made fit for a failure reason and a log line:
// its last few lines, bounded, with every control character shown as an escape so that it can
// neither forge log lines nor drive a terminal.

// Kept while the program runs: the end of its output, whatever its length.
export const ERROR_TAIL_BYTES = 4096;
const LINES = 3;
const MAX_CHARS = 300;

// A rolling tail of a stream's bytes.
export class ErrorTail {
  private chunks: Buffer[] = [];
  private size = 0;

  push(chunk: Buffer): void {
    this.chunks.push(chunk);
    this.size += chunk.length;
    while (this.size - this.chunks[0]!.length >= ERROR_TAIL_BYTES) this.size -= this.chunks.shift()!.length;
  }

  text(): string {
    const all = Buffer.concat(this.chunks);
    return all.subarray(Math.max(0, all.length - ERROR_TAIL_BYTES)).toString('utf8');
  }
}

function escapeControls(line: string): string {
  // C0 controls but tab, DEL and C1 controls, the bidirectional overrides and isolates.
  return line
    .replaceAll('\t', ' ')
    .replace(/[\u0000-\u001f\u007f-\u009f\u202a-\u202e\u2066-\u2069]/gu, (c) => `\\x${c.codePointAt(0)!.toString(16).padStart(2, '0')}`);
}

// The last lines worth reading, joined on one line; empty when the program said nothing.
export function errorSummary(output: string): string {
  const lines = output
    .split(/\r?\n|\r/)
    .map((l) => l.trim())
    .filter((l) => l !== '');
  let text = lines.slice(-LINES).map(escapeControls).join(' · ');
  const chars = [...text];
  if (chars.length > MAX_CHARS) text = `…${chars.slice(chars.length - (MAX_CHARS - 1)).join('')}`;
  return text;
}

// "reason" alone, or followed by what the program wrote on its standard error.
export function withErrorOutput(reason: string, output: string): string {
  const summary = errorSummary(output);
  return summary === '' ? reason : `${reason} Sortie d’erreur : ${summary}`;
}
