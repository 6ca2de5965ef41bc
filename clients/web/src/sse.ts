// Server-sent events read from a fetch body (EventSource cannot send the token in a header).
export interface ServerEvent {
  event: string;
  data: string;
}

export class SseParser {
  private buffer = '';
  private event = '';
  private data: string[] = [];

  push(chunk: string): ServerEvent[] {
    this.buffer += chunk;
    const out: ServerEvent[] = [];
    let cut: number;
    while ((cut = this.buffer.search(/\r\n|\r|\n/)) !== -1) {
      const line = this.buffer.slice(0, cut);
      const breakLength = this.buffer.startsWith('\r\n', cut) ? 2 : 1;
      // A lone \r at the end may be the first half of \r\n.
      if (breakLength === 1 && this.buffer[cut] === '\r' && cut === this.buffer.length - 1) break;
      this.buffer = this.buffer.slice(cut + breakLength);
      if (line === '') {
        if (this.data.length > 0) out.push({ event: this.event || 'message', data: this.data.join('\n') });
        this.event = '';
        this.data = [];
        continue;
      }
      if (line.startsWith(':')) continue;
      const colon = line.indexOf(':');
      const field = colon === -1 ? line : line.slice(0, colon);
      let value = colon === -1 ? '' : line.slice(colon + 1);
      if (value.startsWith(' ')) value = value.slice(1);
      if (field === 'event') this.event = value;
      else if (field === 'data') this.data.push(value);
    }
    return out;
  }
}

// Waits between reconnections: 1 s doubling to 30 s, with some jitter so phones spread out.
export function backoffMs(attempt: number, random = Math.random): number {
  const base = Math.min(30_000, 1000 * 2 ** Math.min(attempt, 5));
  return Math.round(base * (0.75 + 0.5 * random()));
}
