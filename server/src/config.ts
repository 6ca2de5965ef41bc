import os from 'node:os';
import path from 'node:path';
import { defaultWebDir } from './web.ts';

const DEFAULT_PORT = 8787;
const DEFAULT_PAIRING_TTL_MS = 5 * 60 * 1000;
const DEFAULT_LOG_ROTATE_BYTES = 10 * 1024 * 1024;
// Turns of different channels that run at once; the rest wait their turn.
const DEFAULT_MAX_TURNS = 16;

export interface Config {
  port: number;
  dataDir: string;
  publicUrl: string | null;
  pushUrl: string | null;
  vapidSubject: string | null;
  parentPid: number | null;
  controlToken: string | null;
  pairingTtlMs: number;
  logRotateBytes: number;
  hostname: string;
  transcriber: string | null;
  maxTurns: number;
  turnTimings: boolean;
  // The web app's files; the bundle's web/ unless a test points elsewhere.
  webDir: string;
  failureFile: string | null;
  // Below the file limit's own bound, for tests.
  maxDeviceStreams: number | null;
}

// Same reading as the app's: an optional plus sign then digits, otherwise the default,
// so both sides always agree on the port.
export function parsePort(text: string | undefined): number {
  if (typeof text !== 'string' || !/^\+?[0-9]+$/.test(text)) return DEFAULT_PORT;
  const port = Number(text);
  return port >= 1 && port <= 65535 ? port : DEFAULT_PORT;
}

function parsePositiveInteger(text: string | undefined): number | null {
  if (typeof text !== 'string' || !/^[0-9]+$/.test(text)) return null;
  const value = Number(text);
  return Number.isSafeInteger(value) && value > 0 ? value : null;
}

function defaultDataDir(env: NodeJS.ProcessEnv): string {
  const xdg = env.XDG_DATA_HOME;
  const base = xdg && path.isAbsolute(xdg) ? xdg : path.join(os.homedir(), '.local', 'share');
  return path.join(base, 'parvox-lead', 'server');
}

function nonEmpty(text: string | undefined): string | null {
  return typeof text === 'string' && text !== '' ? text : null;
}

export function loadConfig(env: NodeJS.ProcessEnv = process.env): Config {
  const dataDir = nonEmpty(env.PARVOX_DATA_DIR);
  return {
    port: parsePort(env.PARVOX_PORT),
    dataDir: dataDir !== null ? path.resolve(dataDir) : defaultDataDir(env),
    publicUrl: nonEmpty(env.PARVOX_PUBLIC_URL),
    pushUrl: nonEmpty(env.PARVOX_PUSH_URL),
    vapidSubject: nonEmpty(env.PARVOX_VAPID_SUBJECT),
    parentPid: parsePositiveInteger(env.PARVOX_PARENT_PID),
    controlToken: nonEmpty(env.PARVOX_CONTROL_TOKEN),
    pairingTtlMs: parsePositiveInteger(env.PARVOX_PAIRING_TTL_MS) ?? DEFAULT_PAIRING_TTL_MS,
    // Tests lower it to see a rotation without writing 10 MiB.
    logRotateBytes: parsePositiveInteger(env.PARVOX_LOG_ROTATE_BYTES) ?? DEFAULT_LOG_ROTATE_BYTES,
    hostname: os.hostname(),
    transcriber: nonEmpty(env.PARVOX_TRANSCRIBER),
    maxTurns: parsePositiveInteger(env.PARVOX_MAX_TURNS) ?? DEFAULT_MAX_TURNS,
    // The server's own share of each turn, in the log: for the benchmark.
    turnTimings: env.PARVOX_TURN_TIMINGS === '1',
    webDir: nonEmpty(env.PARVOX_WEB_DIR) !== null ? path.resolve(env.PARVOX_WEB_DIR!) : defaultWebDir(),
    // Where the app reads why a start failed; the server keeps its last cause there.
    failureFile: nonEmpty(env.PARVOX_FAILURE_FILE),
    maxDeviceStreams: parsePositiveInteger(env.PARVOX_MAX_DEVICE_STREAMS),
  };
}
