import os from 'node:os';
import path from 'node:path';

// Multilingual, small enough for a laptop's CPU, and it understands French well enough for
// voice notes; the smaller tiny model mishears too much French to be the default.
export const DEFAULT_WHISPER_MODEL = 'onnx-community/whisper-base';

export interface TimeLimit {
  // A note gets timeoutSeconds, plus timeoutFactor times its own length.
  timeoutSeconds: number;
  timeoutFactor: number;
}

export type TranscriberSetting =
  | { kind: 'none' }
  // appendOriginal: the original's path goes before the WAV's when the command has no placeholder.
  | ({ kind: 'command'; command: string[]; appendOriginal: boolean } & TimeLimit)
  | ({ kind: 'whisper'; model: string; language: string; threads: number; dtype: string; idleSeconds: number } & TimeLimit)
  | ({ kind: 'openai'; baseUrl: string; model: string; language: string; apiKeyEnv: string | null; apiKeyFile: string | null; maxOutputBytes: number } & TimeLimit)
  | { kind: 'invalid'; reason: string };

const NAME = 'PARVOX_TRANSCRIBER';
const DTYPES = ['fp32', 'fp16', 'q8', 'int8', 'uint8', 'q4', 'bnb4', 'q4f16'];

class Bad extends Error {}

function defaultThreads(): number {
  // Leaves the rest of the machine to the user: a laptop stays usable while a note is heard.
  return Math.max(1, Math.min(4, os.availableParallelism()));
}

type Entries = Record<string, unknown>;

function take(entries: Entries, key: string): unknown {
  const value = entries[key];
  delete entries[key];
  return value;
}

function text(entries: Entries, key: string, fallback: string | null): string | null {
  const value = take(entries, key);
  if (value === undefined) return fallback;
  if (typeof value !== 'string' || value.trim() === '') throw new Bad(`« ${key} » doit être un texte non vide`);
  return value.trim();
}

function positive(entries: Entries, key: string, fallback: number, { integer = false, zero = false } = {}): number {
  const value = take(entries, key);
  if (value === undefined) return fallback;
  const ok = typeof value === 'number' && Number.isFinite(value) && (zero ? value >= 0 : value > 0) && (!integer || Number.isInteger(value));
  if (!ok) throw new Bad(`« ${key} » doit être un nombre${integer ? ' entier' : ''} ${zero ? 'positif ou nul' : 'positif'}`);
  return value as number;
}

function commandList(value: unknown): string[] {
  if (!Array.isArray(value) || value.length === 0 || value[0] === '' || !value.every((a) => typeof a === 'string')) {
    throw new Bad('« command » doit être une liste JSON de textes : un programme et ses arguments');
  }
  return value as string[];
}

function language(entries: Entries): string {
  const value = text(entries, 'language', 'fr')!;
  if (value !== 'auto' && !/^[a-z]{2,3}$/.test(value)) throw new Bad('« language » doit être un code de langue (« fr », « en »…) ou « auto »');
  return value;
}

function limits(entries: Entries): TimeLimit {
  return { timeoutSeconds: positive(entries, 'timeoutSeconds', 60), timeoutFactor: positive(entries, 'timeoutFactor', 3, { zero: true }) };
}

function parseObject(entries: Entries): TranscriberSetting {
  const kind = take(entries, 'kind');
  let setting: TranscriberSetting;
  switch (kind) {
    case 'none':
      setting = { kind: 'none' };
      break;
    case 'command':
      setting = { kind: 'command', command: commandList(take(entries, 'command')), appendOriginal: true, ...limits(entries) };
      break;
    case 'whisper': {
      const model = text(entries, 'model', DEFAULT_WHISPER_MODEL)!;
      // A hub name ("author/model") or an absolute folder; nothing relative to wherever the server runs.
      if (!path.isAbsolute(model) && !/^[\w.-]+\/[\w.-]+$/.test(model)) throw new Bad('« model » doit être un nom du hub (« auteur/modèle ») ou un dossier absolu');
      if (!path.isAbsolute(model) && model.split('/').some((part) => part === '..' || part === '.')) throw new Bad('« model » doit être un nom du hub (« auteur/modèle ») ou un dossier absolu');
      const dtype = text(entries, 'dtype', 'fp32')!;
      if (!DTYPES.includes(dtype)) throw new Bad(`« dtype » doit être l’un de : ${DTYPES.join(', ')}`);
      setting = {
        kind: 'whisper',
        model: path.isAbsolute(model) ? path.resolve(model) : model,
        language: language(entries),
        threads: positive(entries, 'threads', defaultThreads(), { integer: true }),
        dtype,
        idleSeconds: positive(entries, 'idleSeconds', 300),
        ...limits(entries),
      };
      break;
    }
    case 'openai': {
      if ('apiKey' in entries) throw new Bad('la clé n’a pas sa place dans ce réglage : nommez une variable (« apiKeyEnv ») ou un fichier (« apiKeyFile »)');
      const baseUrl = text(entries, 'baseUrl', null);
      const url = baseUrl === null ? null : URL.parse(baseUrl);
      if (url === null || !['http:', 'https:'].includes(url.protocol)) throw new Bad('« baseUrl » doit être une adresse http ou https');
      const apiKeyFile = text(entries, 'apiKeyFile', null);
      if (apiKeyFile !== null && !path.isAbsolute(apiKeyFile)) throw new Bad('« apiKeyFile » doit être un chemin absolu');
      setting = {
        kind: 'openai',
        baseUrl: baseUrl!.replace(/\/+$/, ''),
        model: text(entries, 'model', 'whisper-1')!,
        language: language(entries),
        apiKeyEnv: text(entries, 'apiKeyEnv', null),
        apiKeyFile,
        maxOutputBytes: positive(entries, 'maxOutputBytes', 1024 * 1024, { integer: true }),
        ...limits(entries),
      };
      break;
    }
    default:
      throw new Bad('« kind » doit être « whisper », « openai », « command » ou « none »');
  }
  const left = Object.keys(entries);
  if (left.length > 0) throw new Bad(`clé inconnue pour le type « ${String(kind)} » : « ${left[0]} »`);
  return setting;
}

// The setting as it comes from the environment. Unset is the built-in Whisper with its defaults;
// a JSON array is a command and its arguments, as earlier versions read it.
export function parseTranscriberSetting(value: string | null): TranscriberSetting {
  if (value === null) return parseObject({ kind: 'whisper' });
  let json: unknown;
  try {
    json = JSON.parse(value);
  } catch {
    return { kind: 'invalid', reason: `${NAME} n’est pas du JSON valide : attendu un objet {"kind": "whisper" | "openai" | "command" | "none", …} ou une liste (programme et arguments)` };
  }
  try {
    // Earlier settings name a tool that reads one file, given last: it now gets the WAV there.
    if (Array.isArray(json)) return { kind: 'command', command: commandList(json), appendOriginal: false, timeoutSeconds: 60, timeoutFactor: 3 };
    if (json === null || typeof json !== 'object') throw new Bad('attendu un objet {"kind": …} ou une liste (programme et arguments)');
    return parseObject({ ...(json as Entries) });
  } catch (err) {
    if (err instanceof Bad) return { kind: 'invalid', reason: `${NAME} est invalide : ${err.message}` };
    throw err;
  }
}

// Models downloaded from the hub stay here, one copy for every note and every start.
export function modelCacheDir(env: NodeJS.ProcessEnv = process.env): string {
  const xdg = env.XDG_CACHE_HOME;
  const base = xdg && path.isAbsolute(xdg) ? xdg : path.join(os.homedir(), '.cache');
  return path.join(base, 'parvox-lead', 'models');
}

// The line the start logs about how notes will be heard; none when they are not transcribed.
export function transcriberLine(setting: TranscriberSetting): string | null {
  switch (setting.kind) {
    case 'none':
      return null;
    case 'invalid':
      return `${setting.reason} : les messages vocaux ne seront pas transcrits`;
    case 'whisper':
      return `Transcription : modèle « ${setting.model} », langue ${setting.language}, ${setting.threads} fil${setting.threads > 1 ? 's' : ''}`;
    default:
      return `Transcription : type « ${setting.kind} »`;
  }
}
