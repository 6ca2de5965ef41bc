import type { Channel } from './api.ts';

// What the page keeps in its origin's storage: the device token and the channel state, under
// the kit's keys ("channels", "channel", "agentName") so the choice survives a reload.
const TOKEN = 'token';
const CHANNELS = 'channels';
const CHANNEL = 'channel';
const AGENT = 'agentName';
const LOCKED = 'talkLocked';

export interface KeyValue {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
  removeItem(key: string): void;
}

export class LocalState {
  private readonly storage: KeyValue;
  constructor(storage: KeyValue) {
    this.storage = storage;
  }

  get token(): string | null {
    return this.storage.getItem(TOKEN);
  }
  set token(value: string | null) {
    if (value === null) this.storage.removeItem(TOKEN);
    else this.storage.setItem(TOKEN, value);
  }

  // Nothing of the old pairing stays behind a revoked token.
  forget(): void {
    for (const key of [TOKEN, CHANNELS, CHANNEL, AGENT]) this.storage.removeItem(key);
  }

  get channels(): Channel[] {
    try {
      const parsed: unknown = JSON.parse(this.storage.getItem(CHANNELS) ?? '[]');
      if (!Array.isArray(parsed)) return [];
      return parsed.filter((c): c is Channel => typeof c?.id === 'string' && typeof c?.name === 'string');
    } catch {
      return [];
    }
  }

  // An empty list leaves everything as it was; otherwise the selection stays on a channel of the list.
  saveChannels(list: Channel[]): void {
    if (list.length === 0) return;
    this.storage.setItem(CHANNELS, JSON.stringify(list.map(({ id, name }) => ({ id, name }))));
    const current = this.current;
    if (current !== null) this.select(current.id);
  }

  get current(): Channel | null {
    const list = this.channels;
    const id = this.storage.getItem(CHANNEL);
    return list.find((c) => c.id === id) ?? list[0] ?? null;
  }

  select(id: string): void {
    const channel = this.channels.find((c) => c.id === id);
    if (channel === undefined) return;
    this.storage.setItem(CHANNEL, id);
    if (channel.name !== '') this.storage.setItem(AGENT, channel.name);
  }

  get agentName(): string {
    return this.storage.getItem(AGENT) || 'Agent';
  }
  set agentName(name: string) {
    if (name !== '') this.storage.setItem(AGENT, name);
  }

  nameFor(channelId: string | undefined): string {
    return this.channels.find((c) => c.id === channelId)?.name ?? this.agentName;
  }

  get locked(): boolean {
    return this.storage.getItem(LOCKED) === '1';
  }
  set locked(value: boolean) {
    this.storage.setItem(LOCKED, value ? '1' : '0');
  }
}
