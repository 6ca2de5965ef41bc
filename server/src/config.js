'use strict';
const os = require('node:os');
const path = require('node:path');

const DEFAULT_PORT = 8787;
const DEFAULT_PAIRING_TTL_MS = 5 * 60 * 1000;

// Same reading as the app's: an optional plus sign then digits, otherwise the default,
// so both sides always agree on the port.
function parsePort(text) {
  if (typeof text !== 'string' || !/^\+?[0-9]+$/.test(text)) return DEFAULT_PORT;
  const port = Number(text);
  return port >= 1 && port <= 65535 ? port : DEFAULT_PORT;
}

function parsePositiveInteger(text) {
  if (typeof text !== 'string' || !/^[0-9]+$/.test(text)) return null;
  const value = Number(text);
  return Number.isSafeInteger(value) && value > 0 ? value : null;
}

function defaultDataDir(env) {
  const xdg = env.XDG_DATA_HOME;
  const base = xdg && path.isAbsolute(xdg) ? xdg : path.join(os.homedir(), '.local', 'share');
  return path.join(base, 'parvox-lead', 'server');
}

function nonEmpty(text) {
  return typeof text === 'string' && text !== '' ? text : null;
}

function loadConfig(env = process.env) {
  return {
    port: parsePort(env.PARVOX_PORT),
    dataDir: nonEmpty(env.PARVOX_DATA_DIR) ? path.resolve(env.PARVOX_DATA_DIR) : defaultDataDir(env),
    publicUrl: nonEmpty(env.PARVOX_PUBLIC_URL),
    pushUrl: nonEmpty(env.PARVOX_PUSH_URL),
    parentPid: parsePositiveInteger(env.PARVOX_PARENT_PID),
    controlToken: nonEmpty(env.PARVOX_CONTROL_TOKEN),
    pairingTtlMs: parsePositiveInteger(env.PARVOX_PAIRING_TTL_MS) || DEFAULT_PAIRING_TTL_MS,
    hostname: os.hostname(),
  };
}

module.exports = { loadConfig, parsePort };
