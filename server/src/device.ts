import type { IncomingMessage } from 'node:http';
import type { Config } from './config.ts';
import { bearerToken, unauthorized } from './guard.ts';
import type { Events } from './events.ts';
import { HttpError } from './http.ts';
import { log } from './log.ts';
import { messageRoutes } from './message-routes.ts';
import { isMuted } from './mute.ts';
import { redeem } from './pairing.ts';
import type { Route } from './route.ts';
import { hashMatches, hashSecret, randomId, randomPushKey, randomToken } from './secrets.ts';
import type { AuthRow, MuteRow, Store } from './store.ts';
import type { Turns } from './turns.ts';
import { optionalInteger, optionalString, requiredBoolean, requiredString } from './validate.ts';
import type { WebPush } from './web-push.ts';
import { webPushRoutes } from './web-push-routes.ts';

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

interface MuteAnswer {
  muted: boolean;
  mutedUntil?: string;
  agentName?: string;
}

function agentName(store: Store): string | undefined {
  return store.firstChannel()?.name;
}

function muteState(store: Store, device: MuteRow, now: number): MuteAnswer {
  const muted = isMuted(device, now);
  const body: MuteAnswer = { muted };
  if (muted && device.muted_until) body.mutedUntil = device.muted_until;
  const name = agentName(store);
  if (name !== undefined) body.agentName = name;
  return body;
}

export interface Deps {
  store: Store;
  config: Config;
  turns: Turns;
  events: Events;
  webPush: WebPush | null;
}

// The device API: pairing, the device's own settings, its event stream, its conversation and
// its browsers' notifications.
export function deviceRoutes(deps: Deps): Route[] {
  const { store, events, webPush } = deps;
  return [
    ...webPushRoutes({ store, webPush }),
    {
      method: 'GET',
      path: '/v1/events',
      handle: ({ deviceId }) => ({ stream: events.deviceStream(deviceId) }),
    },
    pairRoute(deps),
    ...settingsRoutes(deps),
    ...messageRoutes(deps),
  ];
}

// The one route open without a token: a code (or the link's secret) for a device token.
function pairRoute({ store, config }: Deps): Route {
  return {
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
  };
}

// What the device tells of itself (push tokens and registration, mute, being seen) and reads back.
function settingsRoutes({ store }: Deps): Route[] {
  return [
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
  ];
}
