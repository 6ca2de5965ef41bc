'use strict';
const { HttpError, decodeSegment } = require('./http.js');
const { requiredArray, requiredString, isObject, wrongType } = require('./validate.js');
const { readBots, BotsUnreadable } = require('./bots.js');
const { issueCode } = require('./pairing.js');
const { randomId } = require('./secrets.js');

function publicDevice(device) {
  return {
    id: device.id,
    name: device.name,
    platform: device.platform,
    created_at: device.created_at,
    last_seen_at: device.last_seen_at ?? null,
    revoked_at: device.revoked_at ?? null,
  };
}

function publicChannel(channel) {
  return { id: channel.id, name: channel.name, target: channel.target };
}

function readChannelList(body) {
  return requiredArray(body, 'channels').map((entry) => {
    if (!isObject(entry)) throw wrongType('channels', 'une liste d’objets');
    return { name: requiredString(entry, 'name'), target: requiredString(entry, 'target') };
  });
}

// A channel keeps its id across saves when one with the same name and target existed;
// each old id is handed out once, so duplicates keep distinct ids.
function assignIds(previous, wanted) {
  const unused = [...previous];
  return wanted.map(({ name, target }) => {
    const index = unused.findIndex((old) => old.name === name && old.target === target);
    const id = index === -1 ? randomId() : unused.splice(index, 1)[0].id;
    return { id, name, target };
  });
}

function pairingLink(config, secret) {
  const query = [
    ['u', config.publicUrl],
    ['s', secret],
    ['n', config.hostname],
  ]
    .map(([key, value]) => `${key}=${encodeURIComponent(value)}`)
    .join('&');
  return `parvox://pair?${query}`;
}

function controlRoutes({ store, config }) {
  return [
    {
      method: 'GET',
      pattern: /^\/internal\/devices$/,
      handle: () => ({ body: { devices: store.state.devices.map(publicDevice) } }),
    },
    {
      method: 'POST',
      pattern: /^\/internal\/devices\/([^/]+)\/revoke$/,
      handle: ({ params }) => {
        const id = decodeSegment(params[0]);
        const found = store.update((state) => {
          const device = state.devices.find((d) => d.id === id);
          if (!device) return false;
          // Revoking twice keeps the first date.
          if (!device.revoked_at) device.revoked_at = new Date().toISOString();
          return true;
        });
        if (!found) throw new HttpError(404, 'Ressource introuvable.');
        return { body: { ok: true } };
      },
    },
    {
      method: 'GET',
      pattern: /^\/internal\/channels$/,
      handle: () => ({ body: { channels: store.state.channels.map(publicChannel) } }),
    },
    {
      method: 'PUT',
      pattern: /^\/internal\/channels$/,
      json: true,
      handle: ({ body }) => {
        const wanted = readChannelList(body);
        const channels = store.update((state) => {
          state.channels = assignIds(state.channels, wanted);
          return state.channels;
        });
        return { body: { channels: channels.map(publicChannel) } };
      },
    },
    {
      method: 'GET',
      pattern: /^\/internal\/zeld-bots$/,
      handle: () => {
        try {
          return { body: { bots: readBots(config.dataDir) } };
        } catch (err) {
          if (err instanceof BotsUnreadable) {
            throw new HttpError(500, 'La liste des bots (bots.json) est illisible.');
          }
          throw err;
        }
      },
    },
    {
      method: 'POST',
      pattern: /^\/internal\/pairing-code$/,
      handle: () => {
        const issued = store.update((state) => issueCode(state, { now: Date.now(), ttlMs: config.pairingTtlMs }));
        const body = { code: issued.code, expires: issued.expiresAt };
        if (config.publicUrl) body.url = pairingLink(config, issued.secret);
        return { body };
      },
    },
  ];
}

module.exports = { controlRoutes };
