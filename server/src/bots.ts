import os from 'node:os';
import path from 'node:path';
import { fs } from './builtins.ts';
import { writeFileAtomic } from './atomic.ts';

export const BOTS_FILE = 'bots.json';

// What the app lists; the rest of an entry stays on this side.
export interface Bot {
  name: string;
  specialty: string;
  paused: boolean;
}

export interface EchoBot extends Bot {
  kind: 'echo';
}

// An entry without "kind" is listed, but its turns fail and say why.
export interface UnsetBot extends Bot {
  kind: null;
}

export interface CommandBot extends Bot {
  kind: 'command';
  command: string[];
  cwd: string;
  env: string[];
  timeoutSeconds: number;
  maxOutputBytes: number;
  history: number;
}

export interface OpenAiBot extends Bot {
  kind: 'openai';
  baseUrl: string;
  model: string;
  apiKeyEnv: string | null;
  apiKeyFile: string | null;
  system: string | null;
  history: number;
  timeoutSeconds: number;
  stream: boolean;
  maxOutputBytes: number;
}

export type BotConfig = EchoBot | UnsetBot | CommandBot | OpenAiBot;

const ECHO_SPECIALTY = 'Répète tout ce qu’il entend.';
const DEFAULT_BOTS = [{ name: 'echo', kind: 'echo', specialty: ECHO_SPECIALTY }];

export const DEFAULTS = {
  commandTimeoutSeconds: 60,
  openaiTimeoutSeconds: 120,
  commandMaxOutputBytes: 64 * 1024,
  openaiMaxOutputBytes: 1024 * 1024,
  history: 20,
};
const MAX_TIMEOUT_SECONDS = 24 * 3600;
const MAX_OUTPUT_BYTES = 16 * 1024 * 1024;
const MAX_HISTORY = 500;

// The message names the file and, when one is wrong, that entry.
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

// A data directory removed under the server takes bots.json with it: the bots last read go
// back (the default ones when none was ever read), so the user's list is not lost.
export function restoreBotsFile(dataDir: string): boolean {
  const file = botsPath(dataDir);
  if (fs.existsSync(file)) return false;
  writeFileAtomic(file, lastText ?? `${JSON.stringify(DEFAULT_BOTS, null, 2)}\n`);
  return true;
}

const unreadable = (why: string) => new BotsUnreadable(`La liste des bots (bots.json) est illisible : ${why}.`);

class EntryError extends Error {}

// Reads the fields of one entry, each with its type; a wrong one names the key.
class Fields {
  private readonly entry: Record<string, unknown>;
  constructor(entry: Record<string, unknown>) {
    this.entry = entry;
  }

  private wrong(key: string, what: string): never {
    throw new EntryError(`« ${key} » doit être ${what}`);
  }

  string(key: string, fallback?: string): string {
    const value = this.entry[key];
    if (value === undefined && fallback !== undefined) return fallback;
    if (typeof value !== 'string' || value === '') this.wrong(key, 'un texte non vide');
    return value;
  }

  optionalString(key: string): string | null {
    const value = this.entry[key];
    if (value === undefined || value === null) return null;
    if (typeof value !== 'string' || value === '') this.wrong(key, 'un texte non vide');
    return value;
  }

  absolutePath(key: string, fallback?: string): string {
    const value = this.string(key, fallback);
    if (!path.isAbsolute(value)) this.wrong(key, 'un chemin absolu');
    return value;
  }

  optionalAbsolutePath(key: string): string | null {
    const value = this.optionalString(key);
    if (value !== null && !path.isAbsolute(value)) this.wrong(key, 'un chemin absolu');
    return value;
  }

  boolean(key: string, fallback: boolean): boolean {
    const value = this.entry[key] ?? fallback;
    if (typeof value !== 'boolean') this.wrong(key, 'true ou false');
    return value;
  }

  number(key: string, fallback: number, max: number, options: { integer?: boolean; min?: number } = {}): number {
    const integer = options.integer ?? false;
    const min = options.min ?? (integer ? 1 : 0);
    const value = this.entry[key] ?? fallback;
    const ok = typeof value === 'number' && Number.isFinite(value) && value >= min && value <= max && (!integer || Number.isSafeInteger(value));
    if (!ok) this.wrong(key, `${integer ? 'un entier' : 'un nombre'} entre ${min} et ${max}`);
    if (!integer && value === 0) this.wrong(key, 'plus grand que zéro');
    return value as number;
  }

  strings(key: string, { nonEmpty }: { nonEmpty: boolean }): string[] {
    const value = this.entry[key] ?? (nonEmpty ? undefined : []);
    const ok = Array.isArray(value) && value.every((v) => typeof v === 'string' && v !== '') && (!nonEmpty || value.length > 0);
    if (!ok) this.wrong(key, nonEmpty ? 'une liste non vide de textes' : 'une liste de textes');
    return [...(value as string[])];
  }

  httpUrl(key: string): string {
    const value = this.string(key);
    let url: URL;
    try {
      url = new URL(value);
    } catch {
      this.wrong(key, 'une adresse http:// ou https://');
    }
    if (url.protocol !== 'http:' && url.protocol !== 'https:') this.wrong(key, 'une adresse http:// ou https://');
    return value.replace(/\/+$/, '');
  }
}

function readEntry(entry: Record<string, unknown>, name: string): BotConfig {
  const f = new Fields(entry);
  const common = { name, specialty: (entry.specialty ?? '') as string, paused: f.boolean('paused', false) };
  if (typeof common.specialty !== 'string') throw new EntryError('« specialty » doit être un texte');
  const kind = entry.kind as unknown;
  if (kind === undefined || kind === null) return name === 'echo' ? { ...common, kind: 'echo' } : { ...common, kind: null };
  switch (kind) {
    case 'echo':
      return { ...common, kind: 'echo' };
    case 'command':
      return {
        ...common,
        kind: 'command',
        command: f.strings('command', { nonEmpty: true }),
        cwd: f.absolutePath('cwd', os.homedir()),
        env: f.strings('env', { nonEmpty: false }),
        timeoutSeconds: f.number('timeoutSeconds', DEFAULTS.commandTimeoutSeconds, MAX_TIMEOUT_SECONDS),
        maxOutputBytes: f.number('maxOutputBytes', DEFAULTS.commandMaxOutputBytes, MAX_OUTPUT_BYTES, { integer: true }),
        history: f.number('history', DEFAULTS.history, MAX_HISTORY, { integer: true, min: 0 }),
      };
    case 'openai':
      return {
        ...common,
        kind: 'openai',
        baseUrl: f.httpUrl('baseUrl'),
        model: f.string('model'),
        apiKeyEnv: f.optionalString('apiKeyEnv'),
        apiKeyFile: f.optionalAbsolutePath('apiKeyFile'),
        system: f.optionalString('system'),
        history: f.number('history', DEFAULTS.history, MAX_HISTORY, { integer: true, min: 0 }),
        timeoutSeconds: f.number('timeoutSeconds', DEFAULTS.openaiTimeoutSeconds, MAX_TIMEOUT_SECONDS),
        stream: f.boolean('stream', false),
        maxOutputBytes: f.number('maxOutputBytes', DEFAULTS.openaiMaxOutputBytes, MAX_OUTPUT_BYTES, { integer: true }),
      };
    default:
      throw new EntryError(typeof kind === 'string' ? `son type « ${kind} » est inconnu (echo, command ou openai)` : '« kind » doit être un texte');
  }
}

// A file edited by hand: anything of the wrong type makes the whole file unreadable rather
// than half-read, and the message says which entry is wrong.
export function parseBots(text: string): BotConfig[] {
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    throw unreadable('ce n’est pas du JSON valide');
  }
  if (!Array.isArray(parsed)) throw unreadable('il faut une liste de bots entre [ et ]');
  return parsed.map((entry, index) => {
    const where = `l’entrée n° ${index + 1}`;
    if (entry === null || typeof entry !== 'object' || Array.isArray(entry)) throw unreadable(`${where} n’est pas un objet`);
    const { name } = entry as Record<string, unknown>;
    if (typeof name !== 'string' || name === '') throw unreadable(`${where} n’a pas de nom (« name »)`);
    try {
      return readEntry(entry as Record<string, unknown>, name);
    } catch (err) {
      if (err instanceof EntryError) throw unreadable(`le bot « ${name} » : ${err.message}`);
      throw err;
    }
  });
}

// The user edits the file while the server runs. While it is watched, what was read stands until
// the watch reports a change; without a watch it is read again on every call, and the checks
// run again only when the text changed.
let lastText: string | null = null;
let lastBots: BotConfig[] | BotsUnreadable = [];
let watched = false;
let current = false;

// The watch of the data directory is up (true) or gone (false).
export function botsWatched(value: boolean): void {
  watched = value;
  current = false;
}

// The watch saw the file change.
export function botsEdited(): void {
  current = false;
}

export function readBots(dataDir: string): BotConfig[] {
  if (watched && current) {
    if (lastBots instanceof BotsUnreadable) throw lastBots;
    return lastBots;
  }
  let text: string;
  try {
    text = fs.readFileSync(botsPath(dataDir), 'utf8');
  } catch {
    current = false;
    throw unreadable('le fichier ne peut pas être lu');
  }
  current = true;
  if (text !== lastText) {
    try {
      lastBots = parseBots(text);
    } catch (err) {
      if (!(err instanceof BotsUnreadable)) throw err;
      lastBots = err;
    }
    lastText = text;
  }
  if (lastBots instanceof BotsUnreadable) throw lastBots;
  return lastBots;
}

export function publicBot({ name, specialty, paused }: BotConfig): Bot {
  return { name, specialty, paused };
}

// For message delivery an unreadable file means no bot answers yet.
export function findBot(dataDir: string, name: string): BotConfig | null {
  try {
    return readBots(dataDir).find((bot) => bot.name === name) ?? null;
  } catch (err) {
    if (err instanceof BotsUnreadable) return null;
    throw err;
  }
}
