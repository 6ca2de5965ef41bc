import path from 'node:path';
import { fs } from './builtins.ts';
import { fsyncDirectory, removeStaleTemps } from './atomic.ts';
import type { Store } from './store.ts';

// The state file of earlier versions, read once into the database.
export const STATE_FILE = 'state.json';
const IMPORTED_KEY = 'state_json_imported';

type Json = Record<string, unknown>;

const isObject = (v: unknown): v is Json => v !== null && typeof v === 'object' && !Array.isArray(v);
const text = (v: unknown): string => (typeof v === 'string' ? v : '');
const textOrNull = (v: unknown): string | null => (typeof v === 'string' && v !== '' ? v : null);

// A file that parses but lacks the top-level shape is as unusable as one that does not parse.
function validState(value: unknown): value is Json & { devices: unknown[]; channels: unknown[]; messages: unknown[]; pairing: Json & { codes: unknown[] } } {
  return (
    isObject(value) &&
    Array.isArray(value.devices) &&
    Array.isArray(value.channels) &&
    Array.isArray(value.messages) &&
    isObject(value.pairing) &&
    Array.isArray(value.pairing.codes)
  );
}

export type ImportOutcome = 'none' | 'imported' | 'corrupt';

function setAside(file: string, suffix: string): void {
  fs.renameSync(file, `${file}${suffix}`);
  fsyncDirectory(path.dirname(file));
}

// A state file waits to be imported (or set aside).
export function hasLegacyState(dir: string): boolean {
  return fs.existsSync(path.join(dir, STATE_FILE));
}

// Rows written between two yields to the event loop.
const ROWS_PER_STEP = 2000;

// All of it goes in one transaction, marked as done in the same transaction, so a crash
// before the rename never imports the file twice. It yields now and then, so the server
// answers its health meanwhile.
export async function importLegacyState(store: Store): Promise<ImportOutcome> {
  const dir = store.dataDir;
  removeStaleTemps(dir, STATE_FILE);
  const file = path.join(dir, STATE_FILE);
  let raw: string;
  try {
    raw = fs.readFileSync(file, 'utf8');
  } catch (err) {
    if ((err as NodeJS.ErrnoException).code === 'ENOENT') return 'none';
    throw err;
  }
  if (store.meta(IMPORTED_KEY) !== undefined) {
    setAside(file, '.imported');
    return 'none';
  }
  let parsed: unknown;
  try {
    parsed = JSON.parse(raw);
  } catch {
    parsed = undefined;
  }
  if (!validState(parsed)) {
    setAside(file, '.corrupt');
    return 'corrupt';
  }
  const state = parsed;
  try {
    await store.writeInSteps((function* () {
      let rows = 0;
      for (const d of state.devices.filter(isObject)) {
        if (++rows % ROWS_PER_STEP === 0) yield;
        const id = text(d.id);
        store.insertDevice({
          id,
          name: text(d.name),
          platform: text(d.platform),
          created_at: text(d.created_at),
          last_seen_at: textOrNull(d.last_seen_at),
          revoked_at: textOrNull(d.revoked_at),
          // A revoked device keeps no secret, here as after a revoke.
          token_hash: d.revoked_at ? null : textOrNull(d.token_hash),
          muted: d.muted === true,
          muted_until: textOrNull(d.muted_until),
          push_key: d.revoked_at ? null : textOrNull(d.push_key),
        });
        if (d.revoked_at) continue;
        if (isObject(d.push_tokens)) {
          store.setPushTokens(id, textOrNull(d.push_tokens.ptt), textOrNull(d.push_tokens.alert));
        }
        const reg = d.push_registration;
        if (isObject(reg) && typeof reg.id === 'string' && typeof reg.secret_hash === 'string') {
          store.setPushRegistration(id, reg.id, reg.secret_hash);
        }
      }
      store.replaceChannels(
        state.channels.filter(isObject).map((c) => ({ id: text(c.id), name: text(c.name), target: text(c.target) })),
      );
      for (const c of state.pairing.codes.filter(isObject)) {
        const expires = Date.parse(text(c.expires_at));
        if (Number.isFinite(expires)) store.insertCode(text(c.code_hash), text(c.secret_hash), expires);
      }
      const failed = state.pairing.failed_attempts;
      store.setFailedAttempts(typeof failed === 'number' && Number.isSafeInteger(failed) ? failed : 0);
      for (const m of state.messages.filter(isObject)) {
        if (++rows % ROWS_PER_STEP === 0) yield;
        store.insertMessage({
          id: text(m.id),
          direction: text(m.direction),
          text: text(m.text),
          status: text(m.status),
          created_at: text(m.created_at),
          channel_id: textOrNull(m.channel_id),
          device_id: null,
          has_audio: m.has_audio === true,
        }, { imported: true });
      }
      store.setMeta(IMPORTED_KEY, new Date().toISOString());
    })());
  } catch (err) {
    // Contents that the schema refuses (duplicate ids…) make the file as unusable as bad JSON.
    if ((err as { code?: string }).code !== 'ERR_SQLITE_ERROR') throw err;
    setAside(file, '.corrupt');
    return 'corrupt';
  }
  setAside(file, '.imported');
  return 'imported';
}
