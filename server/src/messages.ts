import { findBot } from './bots.ts';
import { HttpError, tooLarge } from './http.ts';
import { messageProgress } from './progress.ts';
import type { ChannelRow, ListedMessageRow, MessageRow } from './store.ts';

export const FROM_USER = 'to_lead';
export const FROM_AGENT = 'to_ulmarin';
const VOICE_PLACEHOLDER = '(message vocal)';

// A two-minute Ogg Opus voice note is about 0.5 MB: 3 MB leaves room for long ones
// and still fits, base64-encoded, within the 4 MiB body limit.
export const MAX_AUDIO_BYTES = 3_000_000;
export const MAX_TEXT_CHARS = 20_000;
// Per sender and channel; the oldest go, with their audio, as new ones come in: once a sender
// has PRUNE_BATCH more than that, back to exactly MESSAGES_KEPT_PER_SENDER in one delete.
export const MESSAGES_KEPT_PER_SENDER = 1_000;
export const PRUNE_BATCH = 100;
// What a device gets when it lists: the most recent ones, as many as fit in a quarter of the
// 16 MiB the clients accept in one answer.
export const MESSAGES_LISTED = 500;
export const LISTING_BYTES = 4 * 1024 * 1024;
// A bot's reply is stored at most this long: a model may answer a megabyte, which no phone
// shows and which would crowd every other message out of the listing.
export const MAX_REPLY_CHARS = 100_000;

const STRICT_BASE64 = /^(?:[A-Za-z0-9+/]{4})*(?:[A-Za-z0-9+/]{2}==|[A-Za-z0-9+/]{3}=)?$/;

function decodedLength(base64: string): number {
  const padding = base64.endsWith('==') ? 2 : base64.endsWith('=') ? 1 : 0;
  return Math.floor(base64.length / 4) * 3 - padding;
}

// Buffer.from(…, 'base64') skips what it does not understand; refuse instead of storing garbage.
// The size is checked first so that an oversized recording costs no decoding.
export function decodeAudio(base64: string): Buffer {
  if (base64.length % 4 === 0 && decodedLength(base64) > MAX_AUDIO_BYTES) {
    throw tooLarge('L’enregistrement audio dépasse 3 Mo.');
  }
  if (!STRICT_BASE64.test(base64)) throw new HttpError(400, 'Le champ « audioBase64 » n’est pas du base64 valide.');
  return Buffer.from(base64, 'base64');
}

// Counted in characters as people see them, not UTF-16 units; only long texts pay for it.
export function checkText(text: string): void {
  if (text.length <= MAX_TEXT_CHARS) return;
  let count = 0;
  for (const _ of text) {
    if (++count > MAX_TEXT_CHARS) throw tooLarge('Le texte dépasse 20 000 caractères.');
  }
}

export interface PublicMessage {
  id: string;
  direction: string;
  text: string;
  status: string;
  created_at: string;
  channel_id?: string;
  // Each only when it applies, never null.
  audio?: true;
  error?: string;
  waiting_for?: string;
  progress?: string;
}

export const TRANSCRIBING = 'transcribing';

// A bot that cannot take a turn now: paused, missing from bots.json (or bots.json unreadable),
// or without a usable kind. A message merely behind another in its channel does not count.
export function botUnreachable(dataDir: string, name: string): boolean {
  const bot = findBot(dataDir, name);
  return bot === null || bot.paused || bot.kind === null;
}

// turnBot: the bot owing the message its turn, when one does.
export function publicMessage(m: ListedMessageRow | MessageRow, dataDir: string, turnBot: string | null = ('turn_bot' in m ? m.turn_bot : null)): PublicMessage {
  const out: PublicMessage = { id: m.id, direction: m.direction, text: m.text, status: m.status, created_at: m.created_at };
  if (m.channel_id !== null) out.channel_id = m.channel_id;
  if (m.has_audio === true || m.has_audio === 1) out.audio = true;
  if (m.status === 'failed') {
    // The agent's failure row carries its reason as its text.
    const reason = m.direction === FROM_AGENT ? m.text : 'error' in m ? m.error : null;
    if (reason) out.error = reason;
  }
  if (m.status === TRANSCRIBING) {
    const progress = messageProgress(m.id);
    if (progress !== undefined) out.progress = progress;
  }
  if (m.status === 'queued' && m.direction !== FROM_AGENT && turnBot !== null && botUnreachable(dataDir, turnBot)) out.waiting_for = turnBot;
  return out;
}

// The newest messages first, until the next one would pass the byte budget; listed oldest first.
// The newest that fit in LISTING_BYTES, written oldest first; `kept` says how many.
export function listingJson(newestFirst: readonly ListedMessageRow[], dataDir: string): { json: Buffer; kept: number } {
  const parts: string[] = [];
  let bytes = 0;
  for (const row of newestFirst) {
    const part = JSON.stringify(publicMessage(row, dataDir));
    bytes += Buffer.byteLength(part) + 1;
    if (bytes > LISTING_BYTES) break;
    parts.push(part);
  }
  return { json: Buffer.from(`{"messages":[${parts.reverse().join(',')}]}`), kept: parts.length };
}

// Counted in characters as people see them; only long replies pay for the count.
export function capReply(text: string): string {
  if (text.length <= MAX_REPLY_CHARS) return text;
  const chars = [...text];
  if (chars.length <= MAX_REPLY_CHARS) return text;
  return `${chars.slice(0, MAX_REPLY_CHARS).join('')}\n\n[Réponse coupée : elle dépassait 100 000 caractères.]`;
}

export function agentMessage(to: { channel_id: string | null; device_id: string | null }, id: string, text: string, status: string, now = Date.now()): MessageRow {
  return {
    id,
    direction: FROM_AGENT,
    text,
    status,
    created_at: new Date(now).toISOString(),
    channel_id: to.channel_id,
    device_id: to.device_id,
    has_audio: false,
  };
}

export function echoText(text: string): string {
  return text || VOICE_PLACEHOLDER;
}

export interface Composed {
  messages: MessageRow[];
  // The bot that owes this message a turn.
  turnBot: string | null;
}

// Builds the user's message and, when the channel's bot is the live echo bot and nothing waits
// before it, its answer at once; anything else is a turn for the worker. Both messages belong
// to the sending device's conversation, and count towards what it may keep.
export function composeMessages({ id, newId, dataDir, channel, channelBusy, transcribes, deviceId, text, hasAudio, now }: {
  id: string;
  newId: (now: number) => string; // the echo's answer's
  dataDir: string;
  channel: ChannelRow | null;
  channelBusy: boolean;
  transcribes: boolean;
  deviceId: string;
  text: string | undefined;
  hasAudio: boolean;
  now: number;
}): Composed {
  const bot = channel ? findBot(dataDir, channel.target) : null;
  const echoes = bot !== null && bot.kind === 'echo' && !bot.paused && !channelBusy && !(hasAudio && transcribes);
  const sent: MessageRow = {
    id,
    direction: FROM_USER,
    text: text || '',
    // A note waits for its words before it waits for its bot.
    status: echoes ? 'delivered' : hasAudio && transcribes && channel !== null ? TRANSCRIBING : 'queued',
    created_at: new Date(now).toISOString(),
    channel_id: channel ? channel.id : null,
    device_id: deviceId,
    has_audio: hasAudio,
  };
  if (echoes) return { messages: [sent, agentMessage(sent, newId(now), echoText(text ?? ''), 'delivered', now)], turnBot: null };
  return { messages: [sent], turnBot: channel ? channel.target : null };
}
