import type { IncomingMessage } from 'node:http';
import { removeAudio, storeAudio } from './audio.ts';
import { findBot, type BotConfig } from './bots.ts';
import type { Config } from './config.ts';
import { bearerToken, unauthorized } from './guard.ts';
import type { Events } from './events.ts';
import { decodeSegment, HttpError, notFound } from './http.ts';
import { log } from './log.ts';
import { isMuted } from './mute.ts';
import {
  checkText,
  composeMessages,
  type Composed,
  decodeAudio,
  FROM_AGENT,
  TRANSCRIBING,
  listingJson,
  MESSAGES_KEPT_PER_SENDER,
  MESSAGES_LISTED,
  publicMessage,
} from './messages.ts';
import { redeem } from './pairing.ts';
import type { Route } from './route.ts';
import { hashMatches, hashSecret, randomId, randomPushKey, randomToken, timeOrderedId } from './secrets.ts';
import type { AuthRow, MuteRow, Store } from './store.ts';
import type { Turns } from './turns.ts';
import { optionalInteger, optionalString, requiredBoolean, requiredString } from './validate.ts';
import type { WebPush } from './web-push.ts';
import { webPushRoutes } from './web-push-routes.ts';

// The body carries the audio as base64 (4/3 of its size) beside a text and a few keys.
export const MESSAGE_BODY_LIMIT = 4 * 1024 * 1024;
const MAX_MUTE_MINUTES = 366 * 24 * 60;

// A device that talks is seen: its last_seen_at follows, written at most once a minute.
export const SEEN_WRITE_INTERVAL_MS = 60_000;

function markSeen(store: Store, device: AuthRow, now: number): void {
  const last = device.last_seen_at === null ? Number.NaN : Date.parse(device.last_seen_at);
  if (now - last < SEEN_WRITE_INTERVAL_MS) return;
  const at = new Date(now).toISOString();
  try {
    store.write(() => store.setSeen(device.id, at));
  } catch (err) {
    // Being seen is not worth failing the call for (a full disk among others).
    log(`Date de dernière activité non enregistrée : ${(err as Error).message}`);
  }
  device.last_seen_at = at;
}

// One indexed lookup whatever the number of devices; a revoked device has no hash left.
export function authenticate(store: Store, req: IncomingMessage): AuthRow {
  const token = bearerToken(req);
  if (token !== null) {
    const hash = hashSecret(token);
    const device = store.deviceByTokenHash(hash);
    if (device !== undefined && hashMatches(hash, device.token_hash)) {
      markSeen(store, device, Date.now());
      return device;
    }
  }
  throw unauthorized('Appareil non autorisé.');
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

interface MuteAnswer {
  muted: boolean;
  mutedUntil?: string;
  agentName?: string;
}

function agentName(store: Store): string | undefined {
  return store.cached('agentName', () => store.firstChannel()?.name);
}

function muteState(store: Store, device: MuteRow, now: number): MuteAnswer {
  const muted = isMuted(device, now);
  const body: MuteAnswer = { muted };
  if (muted && device.muted_until) body.mutedUntil = device.muted_until;
  const name = agentName(store);
  if (name !== undefined) body.agentName = name;
  return body;
}

export function deviceRoutes({ store, config, turns, events, webPush }: { store: Store; config: Config; turns: Turns; events: Events; webPush: WebPush | null }): Route[] {
  return [
    ...webPushRoutes({ store, webPush }),
    {
      method: 'GET',
      path: '/v1/events',
      handle: ({ deviceId }) => ({ stream: events.deviceStream(deviceId) }),
    },
    {
      method: 'POST',
      path: '/v1/pair',
      open: true,
      json: true,
      handle: ({ body }) => {
        const name = requiredString(body, 'name');
        const platform = requiredString(body, 'platform');
        const code = optionalString(body, 'code') || undefined;
        const secret = optionalString(body, 'secret') || undefined;
        if (code === undefined && secret === undefined) {
          throw new HttpError(400, 'Un code d’appairage ou un secret est nécessaire.');
        }
        const now = Date.now();
        const token = randomToken();
        const pushKey = config.pushUrl ? randomPushKey() : null;
        const id = randomId();
        const paired = store.write(() => {
          if (!redeem(store, { code, secret, now })) return null;
          store.insertDevice({
            id,
            name,
            platform,
            created_at: new Date(now).toISOString(),
            last_seen_at: null,
            revoked_at: null,
            token_hash: hashSecret(token),
            muted: false,
            muted_until: null,
            push_key: pushKey,
          });
          return { agentName: agentName(store) };
        });
        // The failed attempt was still recorded above: it counts towards burning the codes.
        if (!paired) throw new HttpError(403, 'Code d’appairage invalide ou expiré.');
        log(`Appareil appairé (${id})`);
        const answer: Record<string, unknown> = { deviceId: id, token };
        if (paired.agentName !== undefined) answer.agentName = paired.agentName;
        answer.macName = config.hostname;
        if (pushKey) answer.push = { url: config.pushUrl, key: pushKey };
        return { body: answer };
      },
    },
    {
      method: 'POST',
      path: '/v1/push-tokens',
      json: true,
      handle: ({ body, deviceId }) => {
        const ptt = optionalString(body, 'pttToken') ?? null;
        const alert = optionalString(body, 'alertToken') ?? null;
        store.write(() => store.setPushTokens(deviceId, ptt, alert));
        return { status: 204 };
      },
    },
    {
      method: 'POST',
      path: '/v1/push-registration',
      json: true,
      handle: ({ body, deviceId }) => {
        const id = requiredString(body, 'id');
        const secret = requiredString(body, 'secret');
        store.write(() => store.setPushRegistration(deviceId, id, hashSecret(secret)));
        return { status: 204 };
      },
    },
    {
      method: 'POST',
      path: '/v1/mute',
      json: true,
      handle: ({ body, deviceId }) => {
        const muted = requiredBoolean(body, 'muted');
        const minutes = optionalInteger(body, 'minutes');
        if (minutes !== undefined && (minutes < 1 || minutes > MAX_MUTE_MINUTES)) {
          throw new HttpError(400, `Le champ « minutes » doit être compris entre 1 et ${MAX_MUTE_MINUTES}.`);
        }
        const now = Date.now();
        const until = muted && minutes !== undefined ? new Date(now + minutes * 60000).toISOString() : null;
        store.write(() => store.setMute(deviceId, muted, until));
        return { body: muteState(store, { muted: muted ? 1 : 0, muted_until: until }, now) };
      },
    },
    {
      method: 'GET',
      path: '/v1/me',
      handle: ({ device }) => ({ body: muteState(store, device!, Date.now()) }),
    },
    {
      method: 'POST',
      path: '/v1/seen',
      json: true,
      handle: ({ deviceId, device }) => {
        // The call's own authentication may have just written it.
        const now = Date.now();
        const last = device?.last_seen_at ? Date.parse(device.last_seen_at) : Number.NaN;
        if (!(now - last < 1000)) store.write(() => store.setSeen(deviceId, new Date(now).toISOString()));
        return { status: 204 };
      },
    },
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
      handle: ({ body, deviceId }) => {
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
        const arrived = performance.now();
        const now = Date.now();
        // The note's file is on disk before the row that names it.
        const id = timeOrderedId(now);
        if (audio !== null) storeAudio(config.dataDir, id, audio);
        let composed: Composed;
        let pruned: string[];
        let taker = null as BotConfig | null;
        try {
          // Whether a turn waits in the channel is read in the write itself: one transaction.
          pruned = store.write(() => {
            const channelBusy = channel !== null && store.channelHasTurn(channel.id);
            composed = composeMessages({ id, dataDir: config.dataDir, channel, channelBusy, transcribes: turns.transcribes, deviceId, text, hasAudio: audio !== null, now });
            const sent = composed.messages[0]!;
            for (const message of composed.messages) store.insertMessage(message);
            if (composed.turnBot !== null) {
              store.insertTurn(sent.id, sent.channel_id!, composed.turnBot);
              if (audio === null && !channelBusy) taker = turns.takeAtOnce(sent.id, sent.channel_id!, composed.turnBot);
            }
            return store.pruneMessages(sent.channel_id, deviceId, MESSAGES_KEPT_PER_SENDER);
          });
        } catch (err) {
          if (audio !== null) removeAudio(config.dataDir, [id]);
          throw err;
        }
        const { messages, turnBot } = composed!;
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
      },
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
      handle: ({ params, deviceId }) => {
        const id = decodeSegment(params[0]!);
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
      },
    },
  ];
}
