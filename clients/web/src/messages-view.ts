import type { Message } from './api.ts';
import { isNote, messageText, statusLine } from './status.ts';

// The channel's messages, newest at the bottom and kept in view unless the reader scrolled up.
export interface RowActions {
  author(m: Message): string;
  replay(m: Message): void;
  retry(m: Message): void;
}

const NEAR_BOTTOM_PX = 48;

function time(iso: string): string {
  const date = new Date(iso);
  return Number.isNaN(date.getTime()) ? '' : date.toLocaleTimeString('fr-FR', { hour: '2-digit', minute: '2-digit' });
}

export class MessagesView {
  private readonly list: HTMLElement;
  private readonly jump: HTMLButtonElement;
  private readonly actions: RowActions;
  private readonly rows = new Map<string, { row: HTMLElement; key: string }>();

  constructor(list: HTMLElement, jump: HTMLButtonElement, actions: RowActions) {
    this.list = list;
    this.jump = jump;
    this.actions = actions;
    jump.addEventListener('click', () => this.toBottom());
    list.addEventListener('scroll', () => {
      if (this.nearBottom()) jump.hidden = true;
    });
  }

  private nearBottom(): boolean {
    return this.list.scrollHeight - this.list.scrollTop - this.list.clientHeight < NEAR_BOTTOM_PX;
  }

  toBottom(): void {
    this.list.scrollTop = this.list.scrollHeight;
    this.jump.hidden = true;
  }

  // Shows exactly these messages, in this order, touching only the rows that changed.
  show(messages: readonly Message[], reset: boolean): void {
    const follow = reset || this.nearBottom();
    const wanted = new Set(messages.map((m) => m.id));
    for (const [id, { row }] of this.rows) {
      if (!wanted.has(id)) {
        row.remove();
        this.rows.delete(id);
      }
    }
    let added = false;
    let previous: Element | null = null;
    for (const m of messages) {
      const key = JSON.stringify(m) + this.actions.author(m);
      let entry = this.rows.get(m.id);
      if (entry === undefined || entry.key !== key) {
        const row = this.render(m);
        if (entry === undefined) added = true;
        else entry.row.replaceWith(row);
        entry = { row, key };
        this.rows.set(m.id, entry);
      }
      const expected: Element | null = previous === null ? this.list.firstElementChild : previous.nextElementSibling;
      if (expected !== entry.row) {
        if (previous === null) this.list.prepend(entry.row);
        else previous.after(entry.row);
      }
      previous = entry.row;
    }
    const empty = document.getElementById('empty');
    if (empty) empty.hidden = messages.length > 0;
    if (follow) this.toBottom();
    else if (added) this.jump.hidden = false;
  }

  private render(m: Message): HTMLElement {
    const fromAgent = m.direction === 'to_ulmarin';
    const row = document.createElement('li');
    row.className = `msg ${fromAgent ? 'agent' : 'me'}${m.status === 'failed' ? ' failed' : ''}`;
    row.dataset.id = m.id;
    row.dataset.status = m.status;
    const avatar = document.createElement('span');
    avatar.className = 'avatar';
    avatar.setAttribute('aria-hidden', 'true');
    const symbol = document.createElement('span');
    symbol.className = `icon ${fromAgent ? 'i-sparkles' : 'i-person'}`;
    avatar.append(symbol);
    const body = document.createElement('div');
    body.className = 'body';
    const head = document.createElement('div');
    head.className = 'head';
    const who = document.createElement('span');
    who.className = 'who';
    who.textContent = fromAgent ? this.actions.author(m) : 'Moi';
    const when = document.createElement('time');
    when.dateTime = m.created_at;
    when.textContent = time(m.created_at);
    head.append(who, when);
    const text = document.createElement('p');
    text.className = 'text';
    text.textContent = messageText(m);
    if (isNote(m) && m.text === '') text.classList.add('note');
    body.append(head, text);
    const status = statusLine(m);
    if (status !== null) {
      const line = document.createElement('p');
      line.className = `status ${status.kind}`;
      line.textContent = status.text;
      if (status.retry) {
        const retry = document.createElement('button');
        retry.type = 'button';
        retry.className = 'link retry';
        retry.textContent = 'Réessayer';
        retry.addEventListener('click', () => this.actions.retry(m));
        line.append(' ', retry);
      }
      body.append(line);
    }
    row.append(avatar, body);
    if (fromAgent) {
      const replay = document.createElement('button');
      replay.type = 'button';
      replay.className = 'replay';
      replay.setAttribute('aria-label', 'Réécouter');
      replay.title = 'Réécouter';
      const icon = document.createElement('span');
      icon.className = 'icon i-play';
      replay.append(icon);
      replay.addEventListener('click', () => this.actions.replay(m));
      row.append(replay);
    }
    return row;
  }
}
