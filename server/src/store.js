'use strict';
const fs = require('node:fs');
const path = require('node:path');
const { writeFileAtomic, removeStaleTemps } = require('./atomic.js');

const STATE_FILE = 'state.json';

function emptyState() {
  return {
    version: 1,
    devices: [],
    channels: [],
    pairing: { codes: [], failed_attempts: 0 },
    messages: [],
  };
}

function isObject(value) {
  return value !== null && typeof value === 'object' && !Array.isArray(value);
}

// A file that parses but lacks the top-level shape is as unusable as one that does not parse.
function validState(value) {
  return (
    isObject(value) &&
    Array.isArray(value.devices) &&
    Array.isArray(value.channels) &&
    Array.isArray(value.messages) &&
    isObject(value.pairing) &&
    Array.isArray(value.pairing.codes)
  );
}

// The whole state lives in memory and in one JSON file. Every change goes through
// update(), which writes the file durably before the change becomes visible, so nothing
// is acknowledged that a crash could take back.
class Store {
  constructor(dataDir) {
    this.file = path.join(dataDir, STATE_FILE);
    this.state = emptyState();
  }

  // Returns 'loaded', 'empty' (no file yet) or 'corrupt' (moved aside, starting empty).
  load() {
    removeStaleTemps(path.dirname(this.file), STATE_FILE);
    let text;
    try {
      text = fs.readFileSync(this.file, 'utf8');
    } catch (err) {
      if (err.code === 'ENOENT') return 'empty';
      throw err;
    }
    let parsed;
    try {
      parsed = JSON.parse(text);
    } catch {
      parsed = undefined;
    }
    if (!validState(parsed)) {
      fs.renameSync(this.file, `${this.file}.corrupt`);
      this.state = emptyState();
      return 'corrupt';
    }
    if (typeof parsed.pairing.failed_attempts !== 'number') parsed.pairing.failed_attempts = 0;
    this.state = parsed;
    return 'loaded';
  }

  // Runs change on a copy; a change that throws, or a write that fails, leaves the state as it was.
  update(change) {
    const draft = structuredClone(this.state);
    const result = change(draft);
    writeFileAtomic(this.file, JSON.stringify(draft));
    this.state = draft;
    return result;
  }
}

module.exports = { Store, STATE_FILE };
