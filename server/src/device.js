'use strict';
const { HttpError, decodeSegment } = require('./http.js');
const {
  optionalString,
  requiredString,
  requiredBoolean,
  optionalInteger,
} = require('./validate.js');
const { bearerToken, unauthorized } = require('./guard.js');
const { redeem } = require('./pairing.js');
const { hashSecret, matchesHash, randomId, randomToken, randomPushKey } = require('./secrets.js');
const { decodeBase64, publicMessage, storeAudio, composeMessages } = require('./messages.js');

const MESSAGE_BODY_LIMIT = 4 * 1024 * 1024;
const MAX_MUTE_MINUTES = 366 * 24 * 60;

const notFound = () => new HttpError(404, 'Ressource introuvable.');

// Checked against every device so a revoked token is refused the moment revoked_at is set.
function authenticate(store, req) {
  const token = bearerToken(req);
  if (token !== null) {
    const device = store.state.devices.find((d) => matchesHash(token, d.token_hash));
    if (device && !device.revoked_at) return device.id;
  }
  throw unauthorized('Appareil non autorisé.');
}

function agentName(state) {
  return state.channels.length > 0 ? state.channels[0].name : undefined;
}

function withAgentName(body, state) {
  const name = agentName(state);
  if (name !== undefined) body.agentName = name;
  return body;
}

// A mute whose end has passed reads as no mute at all.
function muteState(state, device, now) {
  const until = device.muted_until ? Date.parse(device.muted_until) : null;
  const muted = Boolean(device.muted) && (until === null || until > now);
  const body = { muted };
  if (muted && until !== null) body.mutedUntil = device.muted_until;
  return withAgentName(body, state);
}

function deviceRoutes({ store, config }) {
  const updateDevice = (deviceId, change) =>
    store.update((state) => change(state.devices.find((d) => d.id === deviceId), state));

  return [
    {
      method: 'POST',
      pattern: /^\/v1\/pair$/,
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
        const pushKey = config.pushUrl ? randomPushKey() : undefined;
        const paired = store.update((state) => {
          if (!redeem(state, { code, secret, now })) return null;
          const device = {
            id: randomId(),
            name,
            platform,
            created_at: new Date(now).toISOString(),
            last_seen_at: null,
            revoked_at: null,
            token_hash: hashSecret(token),
            muted: false,
            muted_until: null,
          };
          if (pushKey) device.push_key = pushKey;
          state.devices.push(device);
          return { device, agentName: agentName(state) };
        });
        // The failed attempt was still recorded above: it counts towards burning the codes.
        if (!paired) throw new HttpError(403, 'Code d’appairage invalide ou expiré.');
        const answer = { deviceId: paired.device.id, token };
        if (paired.agentName !== undefined) answer.agentName = paired.agentName;
        answer.macName = config.hostname;
        if (pushKey) answer.push = { url: config.pushUrl, key: pushKey };
        return { body: answer };
      },
    },
    {
      method: 'POST',
      pattern: /^\/v1\/push-tokens$/,
      json: true,
      handle: ({ body, deviceId }) => {
        const ptt = optionalString(body, 'pttToken');
        const alert = optionalString(body, 'alertToken');
        updateDevice(deviceId, (device) => {
          device.push_tokens = { ...device.push_tokens };
          if (ptt !== undefined) device.push_tokens.ptt = ptt;
          if (alert !== undefined) device.push_tokens.alert = alert;
        });
        return { status: 204 };
      },
    },
    {
      method: 'POST',
      pattern: /^\/v1\/push-registration$/,
      json: true,
      handle: ({ body, deviceId }) => {
        const id = requiredString(body, 'id');
        const secret = requiredString(body, 'secret');
        updateDevice(deviceId, (device) => {
          device.push_registration = { id, secret_hash: hashSecret(secret) };
        });
        return { status: 204 };
      },
    },
    {
      method: 'POST',
      pattern: /^\/v1\/mute$/,
      json: true,
      handle: ({ body, deviceId }) => {
        const muted = requiredBoolean(body, 'muted');
        const minutes = optionalInteger(body, 'minutes');
        if (minutes !== undefined && (minutes < 1 || minutes > MAX_MUTE_MINUTES)) {
          throw new HttpError(400, `Le champ « minutes » doit être compris entre 1 et ${MAX_MUTE_MINUTES}.`);
        }
        const now = Date.now();
        return {
          body: updateDevice(deviceId, (device, state) => {
            device.muted = muted;
            device.muted_until = muted && minutes !== undefined ? new Date(now + minutes * 60000).toISOString() : null;
            return muteState(state, device, now);
          }),
        };
      },
    },
    {
      method: 'GET',
      pattern: /^\/v1\/me$/,
      handle: ({ deviceId }) => {
        const state = store.state;
        return { body: muteState(state, state.devices.find((d) => d.id === deviceId), Date.now()) };
      },
    },
    {
      method: 'POST',
      pattern: /^\/v1\/seen$/,
      json: true,
      handle: ({ deviceId }) => {
        updateDevice(deviceId, (device) => {
          device.last_seen_at = new Date().toISOString();
        });
        return { status: 204 };
      },
    },
    {
      method: 'GET',
      pattern: /^\/v1\/channels$/,
      handle: () => ({ body: { channels: store.state.channels.map(({ id, name }) => ({ id, name })) } }),
    },
    {
      method: 'GET',
      pattern: /^\/v1\/messages$/,
      handle: () => ({ body: { messages: store.state.messages.map(publicMessage) } }),
    },
    {
      method: 'POST',
      pattern: /^\/v1\/messages$/,
      json: true,
      bodyLimit: MESSAGE_BODY_LIMIT,
      handle: ({ body }) => {
        const text = optionalString(body, 'text');
        const audioBase64 = optionalString(body, 'audioBase64');
        const channelId = optionalString(body, 'channelId');
        let audio = null;
        if (audioBase64 !== undefined && audioBase64 !== '') {
          audio = decodeBase64(audioBase64);
          if (audio === null) throw new HttpError(400, 'Le champ « audioBase64 » n’est pas du base64 valide.');
        }
        if (!text && audio === null) {
          throw new HttpError(400, 'Le message doit contenir un texte ou un enregistrement audio.');
        }
        const channels = store.state.channels;
        let channel = channels[0] || null;
        if (channelId !== undefined) {
          channel = channels.find((c) => c.id === channelId);
          if (!channel) throw new HttpError(404, 'Canal introuvable.');
        }
        const composed = composeMessages({ dataDir: config.dataDir, channel, text, audio, now: Date.now() });
        if (audio !== null) storeAudio(config.dataDir, composed[0].id, audio);
        store.update((state) => {
          state.messages.push(...composed);
        });
        return { status: 201, body: publicMessage(composed[0]) };
      },
    },
    {
      method: 'GET',
      pattern: /^\/v1\/messages\/([^/]+)$/,
      handle: ({ params }) => {
        const id = decodeSegment(params[0]);
        const message = store.state.messages.find((m) => m.id === id);
        if (!message) throw notFound();
        return { body: publicMessage(message) };
      },
    },
  ];
}

module.exports = { deviceRoutes, authenticate };
