import { BotsUnreadable, publicBot, readBots } from './bots.ts';
import type { Config } from './config.ts';
import type { Events } from './events.ts';
import { decodeSegment, HttpError, notFound } from './http.ts';
import { log } from './log.ts';
import { issueCode } from './pairing.ts';
import type { Route } from './route.ts';
import { randomId } from './secrets.ts';
import type { ChannelRow, Store } from './store.ts';
import { isObject, requiredArray, requiredString, wrongType, type JsonObject } from './validate.ts';

type WantedChannel = Omit<ChannelRow, 'id'>;

// Room for 10 000 channels with names of a few dozen characters.
export const CHANNELS_BODY_LIMIT = 4 * 1024 * 1024;

function readChannelList(body: JsonObject): WantedChannel[] {
  return requiredArray(body, 'channels').map((entry) => {
    if (!isObject(entry)) throw wrongType('channels', 'une liste d’objets');
    return { name: requiredString(entry, 'name'), target: requiredString(entry, 'target') };
  });
}

// A channel keeps its id across saves when one with the same name and target existed;
// each old id is handed out once, so duplicates keep distinct ids.
function assignIds(previous: readonly ChannelRow[], wanted: readonly WantedChannel[]): ChannelRow[] {
  const unused = new Map<string, string[]>();
  for (const old of previous) {
    const key = JSON.stringify([old.name, old.target]);
    unused.set(key, [...(unused.get(key) ?? []), old.id]);
  }
  return wanted.map(({ name, target }) => {
    const id = unused.get(JSON.stringify([name, target]))?.shift() ?? randomId();
    return { id, name, target };
  });
}

function pairingLink(config: Config, secret: string): string {
  const query = [
    ['u', config.publicUrl ?? ''],
    ['s', secret],
    ['n', config.hostname],
  ]
    .map(([key, value]) => `${key}=${encodeURIComponent(value!)}`)
    .join('&');
  return `parvox://pair?${query}`;
}

export function controlRoutes({ store, config, events }: { store: Store; config: Config; events: Events }): Route[] {
  return [
    {
      method: 'GET',
      path: '/internal/events',
      handle: () => ({ stream: events.controlStream() }),
    },
    {
      method: 'GET',
      path: '/internal/devices',
      handle: () => ({ json: store.cached('devices', () => Buffer.from(JSON.stringify({ devices: store.devices() }))) }),
    },
    {
      method: 'POST',
      path: '/internal/devices/:id/revoke',
      handle: ({ params }) => {
        const id = decodeSegment(params[0]!);
        const found = store.write(() => store.revokeDevice(id, new Date().toISOString()));
        if (!found) throw notFound();
        log(`Appareil révoqué (${id})`);
        return { body: { ok: true } };
      },
    },
    {
      method: 'GET',
      path: '/internal/channels',
      handle: () => ({ body: { channels: store.channels() } }),
    },
    {
      method: 'PUT',
      path: '/internal/channels',
      json: true,
      bodyLimit: CHANNELS_BODY_LIMIT,
      handle: ({ body }) => {
        const wanted = readChannelList(body);
        const channels = store.write(() => {
          const saved = assignIds(store.channels(), wanted);
          store.replaceChannels(saved);
          return saved;
        });
        log(`Canaux enregistrés (${channels.length})`);
        return { body: { channels } };
      },
    },
    {
      method: 'GET',
      path: '/internal/zeld-bots',
      handle: () => {
        try {
          return { body: { bots: readBots(config.dataDir).map(publicBot) } };
        } catch (err) {
          if (err instanceof BotsUnreadable) throw new HttpError(500, err.message);
          throw err;
        }
      },
    },
    {
      method: 'POST',
      path: '/internal/pairing-code',
      handle: () => {
        const issued = issueCode(store, { now: Date.now(), ttlMs: config.pairingTtlMs });
        const body: { code: string; expires: string; url?: string } = { code: issued.code, expires: issued.expiresAt };
        if (config.publicUrl) body.url = pairingLink(config, issued.secret);
        log(`Code d’appairage émis, valable jusqu’à ${issued.expiresAt}`);
        return { body };
      },
    },
  ];
}
