// What a note being transcribed is going through, shown on the message while it lasts. Kept in
// memory: it means nothing once the server stops.
const lines = new Map<string, string>();

export function messageProgress(id: string): string | undefined {
  return lines.get(id);
}

export function setMessageProgress(id: string, line: string | null): boolean {
  const before = lines.get(id);
  if (line === null) lines.delete(id);
  else lines.set(id, line);
  return before !== (line ?? undefined);
}
