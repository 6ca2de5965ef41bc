import fs from 'node:fs';
import path from 'node:path';
import { writeFileAtomic } from './atomic.ts';

export const BOTS_FILE = 'bots.json';

export interface Bot {
  name: string;
  specialty: string;
  paused: boolean;
}

const DEFAULT_BOTS: Bot[] = [{ name: 'echo', specialty: 'Répète tout ce qu’il entend.', paused: false }];

export class BotsUnreadable extends Error {}

function botsPath(dataDir: string): string {
  return path.join(dataDir, BOTS_FILE);
}

export function ensureBotsFile(dataDir: string): boolean {
  const file = botsPath(dataDir);
  if (fs.existsSync(file)) return false;
  writeFileAtomic(file, `${JSON.stringify(DEFAULT_BOTS, null, 2)}\n`);
  return true;
}

// The file is edited by hand, so "specialty" and "paused" may be left out; anything
// else of the wrong type makes the whole file unreadable rather than half-read.
function normalizeBot(entry: unknown): Bot | null {
  if (entry === null || typeof entry !== 'object' || Array.isArray(entry)) return null;
  const { name, specialty = '', paused = false } = entry as Record<string, unknown>;
  if (typeof name !== 'string' || name === '') return null;
  if (typeof specialty !== 'string' || typeof paused !== 'boolean') return null;
  return { name, specialty, paused };
}

// Read afresh on every call: the user may edit the file while the server runs.
export function readBots(dataDir: string): Bot[] {
  let parsed: unknown;
  try {
    parsed = JSON.parse(fs.readFileSync(botsPath(dataDir), 'utf8'));
  } catch {
    throw new BotsUnreadable();
  }
  if (!Array.isArray(parsed)) throw new BotsUnreadable();
  const bots = parsed.map(normalizeBot);
  if (bots.includes(null)) throw new BotsUnreadable();
  return bots as Bot[];
}

// For message delivery an unreadable file means no bot answers.
export function findBot(dataDir: string, name: string): Bot | null {
  try {
    return readBots(dataDir).find((bot) => bot.name === name) ?? null;
  } catch (err) {
    if (err instanceof BotsUnreadable) return null;
    throw err;
  }
}
