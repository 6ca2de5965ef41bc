import type { Message } from './api.ts';

// The line under a message of the user: what became of it. Null when there is nothing to say.
export interface StatusLine {
  text: string;
  kind: 'wait' | 'work' | 'failed';
  retry: boolean;
}

export function statusLine(m: Message): StatusLine | null {
  if (m.direction === 'to_ulmarin') {
    // The agent's failure row carries its reason as its text already.
    return m.status === 'failed' && m.error !== undefined && m.error !== m.text ? { text: m.error, kind: 'failed', retry: false } : null;
  }
  switch (m.status) {
    case 'queued':
      return { text: m.waiting_for ? `En attente : ${m.waiting_for} injoignable` : 'En attente…', kind: 'wait', retry: false };
    case 'transcribing':
      return { text: m.progress ?? 'Transcription…', kind: 'work', retry: false };
    case 'failed':
      return { text: m.error ? `Échec : ${m.error}` : 'Échec de l’envoi', kind: 'failed', retry: true };
    default:
      return null;
  }
}

// The text a message shows: a voice note's transcript once it is made. A message of the user
// with no text can only be a note (servers that do not say `audio` yet included).
export function isNote(m: Message): boolean {
  return m.audio === true || (m.text === '' && m.direction !== 'to_ulmarin');
}

export function messageText(m: Message): string {
  return m.text === '' && isNote(m) ? 'Note vocale' : m.text;
}
