// Hides every secret in the whole text. Run it before any cut: a cut first can keep the start
// of a secret that straddles the limit, which no later replace recognises.
export function redact(text: string, secrets: readonly (string | null | undefined)[]): string {
  let out = text;
  // Longest first, so that a secret holding another is hidden whole.
  const shown = secrets.filter((s): s is string => typeof s === 'string' && s !== '').sort((a, b) => b.length - a.length);
  for (const secret of shown) out = out.replaceAll(secret, '…');
  return out;
}

// Cuts to at most `chars` characters (code points), marking the cut.
export function cutText(text: string, chars: number): string {
  if (text.length <= chars) return text;
  const all = [...text];
  return all.length <= chars ? text : `${all.slice(0, chars - 1).join('')}…`;
}
