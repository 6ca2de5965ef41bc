import { removeAudio, storeAudio } from './audio.ts';
import { findBot, type BotConfig } from './bots.ts';
import { decodeSegment, HttpError, notFound } from './http.ts';
import { log } from './log.ts';
import {
  checkText,
  composeMessages,
  decodeAudio,
  FROM_AGENT,
  listingJson,
  MESSAGES_KEPT_PER_SENDER,
  PRUNE_BATCH,
  MESSAGES_LISTED,
  publicMessage,
  TRANSCRIBING,
} from './messages.ts';
import type { Answer, RequestContext, Route } from './route.ts';
import type { Deps as DeviceDeps } from './device.ts';
import type { ChannelRow, Store } from './store.ts';
import { optionalString } from './validate.ts';

// The body carries the audio as base64 (4/3 of its size) beside a text and a few keys.
const MESSAGE_BODY_LIMIT = 4 * 1024 * 1024;

type Deps = Pick<DeviceDeps, 'store' | 'config' | 'turns'>;

// A device's conversation: its channels, its messages (a page, one, a new one) and retries.
export function messageRoutes(deps: Deps): Route[] {
  const { store, config } = deps;
  return [
    {
      method: 'GET',
      path: '/v1/channels',
      // A bot's specialty, when bots.json gives one, says what the channel is for.
      handle: () => ({
        body: {
          channels: store.channels().map(({ id, name, target }) => {
            const specialty = findBot(config.dataDir, target)?.specialty;
            return specialty ? { id, name, specialty } : { id, name };
          }),
        },
      }),
    },
    {
      method: 'GET',
      path: '/v1/messages',
      // One indexed range read: not kept per device, whose number has no bound here.
      handle: ({ deviceId, query }) => ({ json: listMessages(store, deviceId, query) }),
    },
    {
      method: 'POST',
      path: '/v1/messages',
      json: true,
      bodyLimit: MESSAGE_BODY_LIMIT,
      handle: (context) => postMessage(deps, context),
    },
    {
      method: 'GET',
      path: '/v1/messages/:id',
      handle: ({ params, deviceId }) => {
        // Another device's conversation is not this one's to read.
        const message = store.ownMessage(decodeSegment(params[0]!), deviceId);
        if (message === undefined) throw notFound();
        return { body: publicMessage(message, config.dataDir) };
      },
    },
    {
      method: 'POST',
      path: '/v1/messages/:id/retry',
      json: true,
      handle: ({ params, deviceId }) => retryMessage(deps, decodeSegment(params[0]!), deviceId),
    },
  ];
}

// A page of one device's messages: `channel` keeps one channel, `before` (a message id) pages
// back from it, `limit` caps the page. Oldest first within the page, as the phone lists them.
// A page holds at most `limit` messages and at most what fits in the listing's byte bound, so that
// long messages can never push an answer past what the clients accept.
function listMessages(store: Store, deviceId: string, query: URLSearchParams): Buffer {
  const channelId = query.get('channel') ?? undefined;
  const before = query.get('before') ?? undefined;
  const limitText = query.get('limit');
  let limit = MESSAGES_LISTED;
  if (limitText !== null) {
    if (!/^[0-9]{1,4}$/.test(limitText) || Number(limitText) < 1 || Number(limitText) > MESSAGES_LISTED) {
      throw new HttpError(400, `Le paramètre « limit » doit être compris entre 1 et ${MESSAGES_LISTED}.`);
    }
    limit = Number(limitText);
  }
  // One more than asked tells whether an older page exists.
  const rows = store.deviceMessages(deviceId, { channelId, before, limit: limit + 1 });
  if (rows === undefined) throw new HttpError(404, 'Message introuvable.');
  const { json, kept } = listingJson(rows.slice(0, limit), store.dataDir);
  const oldestKept = kept > 0 ? rows[kept - 1]!.id : undefined;
  return rows.length > kept && oldestKept !== undefined ? Buffer.concat([json.subarray(0, json.length - 1), Buffer.from(`,"before":${JSON.stringify(oldestKept)}}`)]) : json;
}

interface NewMessage {
  text: string | undefined;
  audio: Buffer | null;
  channel: ChannelRow | null;
}

// What the phone sent, checked before anything is stored.
function readNewMessage(store: Store, body: RequestContext['body']): NewMessage {
  const text = optionalString(body, 'text');
  const audioBase64 = optionalString(body, 'audioBase64');
  const channelId = optionalString(body, 'channelId');
  const audio = audioBase64 !== undefined && audioBase64 !== '' ? decodeAudio(audioBase64) : null;
  if (!text && audio === null) {
    throw new HttpError(400, 'Le message doit contenir un texte ou un enregistrement audio.');
  }
  if (text) checkText(text);
  const channel = channelId === undefined ? store.firstChannel() ?? null : store.channelById(channelId);
  if (channel === undefined) throw new HttpError(404, 'Canal introuvable.');
  return { text, audio, channel };
}

// The message (and the echo's answer) in one transaction with its turn and the retention's
// prune; a text its bot can take now is taken in it too.
function postMessage({ store, config, turns }: Deps, { body, deviceId }: RequestContext): Answer {
  const { text, audio, channel } = readNewMessage(store, body);
  const arrived = performance.now();
  const now = Date.now();
  // The note's file is on disk before the row that names it.
  const id = store.newMessageId(now);
  if (audio !== null) storeAudio(config.dataDir, id, audio);
  // Whether a turn waits in the channel is read in the write itself: one transaction.
  const write = () => {
    const channelBusy = channel !== null && store.channelHasTurn(channel.id);
    const composed = composeMessages({ id, newId: (at) => store.newMessageId(at), dataDir: config.dataDir, channel, channelBusy, transcribes: turns.transcribes, deviceId, text, hasAudio: audio !== null, now });
    const sent = composed.messages[0]!;
    for (const message of composed.messages) store.insertMessage(message);
    let taker: BotConfig | null = null;
    if (composed.turnBot !== null) {
      store.insertTurn(sent.id, sent.channel_id!, composed.turnBot);
      if (audio === null && !channelBusy) taker = turns.takeAtOnce(sent.id, sent.channel_id!, composed.turnBot);
    }
    return { composed, taker, pruned: store.pruneMessages(sent.channel_id, deviceId, MESSAGES_KEPT_PER_SENDER, PRUNE_BATCH) };
  };
  let written: ReturnType<typeof write>;
  try {
    written = store.write(write);
  } catch (err) {
    if (audio !== null) removeAudio(config.dataDir, [id]);
    throw err;
  }
  const { composed: { messages, turnBot }, taker, pruned } = written;
  const sent = messages[0]!;
  removeAudio(config.dataDir, pruned);
  if (taker !== null) {
    sent.status = 'delivered';
    turns.runTaken(sent.id, sent.channel_id!, taker, arrived);
  } else if (turnBot !== null) {
    turns.arrived(sent.id, arrived);
    turns.kick();
  } else if (messages.length > 1) {
    turns.alert(sent, messages[1]!);
  }
  return { status: 201, body: publicMessage(sent, config.dataDir, turnBot) };
}

// A failed message of the device back in its channel's queue.
function retryMessage({ store, config, turns }: Deps, id: string, deviceId: string): Answer {
  const retried = store.write(() => {
    const message = store.turnMessage(id);
    // Only the device's own messages: another's are not found, as a bad id.
    if (message === undefined || message.device_id !== deviceId || message.direction === FROM_AGENT) return 'missing';
    if (message.status !== 'failed') return 'not-failed';
    const channel = message.channel_id === null ? undefined : store.channelById(message.channel_id);
    if (channel === undefined) return 'no-channel';
    // A note not heard yet is transcribed again; one whose bot failed keeps what was heard.
    const status = message.has_audio === 1 && message.transcribed === 0 && turns.transcribes ? TRANSCRIBING : 'queued';
    if (!store.requeueMessage(id, status)) return 'not-failed';
    store.insertTurn(id, channel.id, channel.target);
    return 'queued';
  });
  if (retried === 'missing') throw new HttpError(404, 'Message introuvable.');
  if (retried === 'not-failed') throw new HttpError(409, 'Ce message n’a pas échoué.');
  if (retried === 'no-channel') throw new HttpError(409, 'Le canal de ce message n’existe plus.');
  log(`Tour relancé (message ${id})`);
  turns.kick();
  return { body: publicMessage(store.messageById(id)!, config.dataDir) };
}
