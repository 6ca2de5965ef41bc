'use strict';
const fs = require('node:fs');
const path = require('node:path');
const { writeFileAtomic } = require('./atomic.js');

const BOTS_FILE = 'bots.json';
const DEFAULT_BOTS = [{ name: 'echo', specialty: 'Répète tout ce qu’il entend.', paused: false }];

class BotsUnreadable extends Error {}

function botsPath(dataDir) {
  return path.join(dataDir, BOTS_FILE);
}

function ensureBotsFile(dataDir) {
  const file = botsPath(dataDir);
  if (fs.existsSync(file)) return false;
  writeFileAtomic(file, `${JSON.stringify(DEFAULT_BOTS, null, 2)}\n`);
  return true;
}

// The file is edited by hand, so "specialty" and "paused" may be left out; anything
// else of the wrong type makes the whole file unreadable rather than half-read.
function normalizeBot(entry) {
  if (entry === null || typeof entry !== 'object' || Array.isArray(entry)) return null;
  const { name, specialty = '', paused = false } = entry;
  if (typeof name !== 'string' || name === '') return null;
  if (typeof specialty !== 'string' || typeof paused !== 'boolean') return null;
  return { name, specialty, paused };
}

// Read afresh on every call: the user may edit the file while the server runs.
function readBots(dataDir) {
  let parsed;
  try {
    parsed = JSON.parse(fs.readFileSync(botsPath(dataDir), 'utf8'));
  } catch {
    throw new BotsUnreadable();
  }
  if (!Array.isArray(parsed)) throw new BotsUnreadable();
  const bots = parsed.map(normalizeBot);
  if (bots.includes(null)) throw new BotsUnreadable();
  return bots;
}

// For message delivery an unreadable file means no bot answers.
function findBot(dataDir, name) {
  try {
    return readBots(dataDir).find((bot) => bot.name === name) || null;
  } catch (err) {
    if (err instanceof BotsUnreadable) return null;
    throw err;
  }
}

module.exports = { ensureBotsFile, readBots, findBot, BotsUnreadable, BOTS_FILE };
