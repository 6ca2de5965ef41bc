'use strict';
const fs = require('node:fs');
const path = require('node:path');
const { writeFileAtomic } = require('./atomic.js');
const { findBot } = require('./bots.js');
const { randomId } = require('./secrets.js');

const FROM_USER = 'to_lead';
const FROM_AGENT = 'to_ulmarin';
const ECHO_BOT = 'echo';
const VOICE_PLACEHOLDER = '(message vocal)';

const STRICT_BASE64 = /^(?:[A-Za-z0-9+/]{4})*(?:[A-Za-z0-9+/]{2}==|[A-Za-z0-9+/]{3}=)?$/;

// Buffer.from(…, 'base64') skips what it does not understand; refuse instead of storing garbage.
function decodeBase64(text) {
  return STRICT_BASE64.test(text) ? Buffer.from(text, 'base64') : null;
}

function publicMessage(message) {
  const out = {
    id: message.id,
    direction: message.direction,
    text: message.text,
    status: message.status,
    created_at: message.created_at,
  };
  if (message.channel_id !== undefined && message.channel_id !== null) out.channel_id = message.channel_id;
  return out;
}

function audioDir(dataDir) {
  return path.join(dataDir, 'audio');
}

// Audio stays out of the state file; written first so that a stored message never
// points at audio that a crash lost.
function storeAudio(dataDir, id, bytes) {
  const dir = audioDir(dataDir);
  fs.mkdirSync(dir, { recursive: true, mode: 0o700 });
  writeFileAtomic(path.join(dir, `${id}.bin`), bytes);
}

// Builds the user's message and, when the channel's bot is the live echo bot, its answer.
function composeMessages({ dataDir, channel, text, audio, now }) {
  const bot = channel ? findBot(dataDir, channel.target) : null;
  const echoes = bot !== null && bot.name === ECHO_BOT && !bot.paused;
  const createdAt = new Date(now).toISOString();
  const withChannel = (message) => (channel ? { ...message, channel_id: channel.id } : message);
  const hasAudio = audio !== null;
  const sent = withChannel({
    id: randomId(),
    direction: FROM_USER,
    text: text || '',
    status: echoes ? 'delivered' : 'queued',
    created_at: createdAt,
    has_audio: hasAudio,
  });
  const result = [sent];
  if (echoes) {
    result.push(
      withChannel({
        id: randomId(),
        direction: FROM_AGENT,
        text: text || VOICE_PLACEHOLDER,
        status: 'delivered',
        created_at: createdAt,
        has_audio: false,
      }),
    );
  }
  return result;
}

module.exports = { decodeBase64, publicMessage, storeAudio, composeMessages, audioDir };
