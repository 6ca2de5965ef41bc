import type { Store } from './store.ts';
import { hashMatches, hashSecret, randomPairingCode, randomToken } from './secrets.ts';

export const MAX_WRONG_ATTEMPTS = 5;

// Spaces and dashes are what people add when typing a code off a screen.
function normalizeCode(code: string): string {
  return code.replace(/[\s-]+/g, '').toUpperCase();
}

export interface IssuedCode {
  code: string;
  secret: string;
  expiresAt: string;
}

// Only hashes are kept: the store never holds a usable code or secret.
export function issueCode(store: Store, { now, ttlMs }: { now: number; ttlMs: number }): IssuedCode {
  const secret = randomToken();
  const expires = now + ttlMs;
  return store.write(() => {
    store.pruneCodes(now);
    let code: string;
    do {
      code = randomPairingCode();
    } while (store.codeByHash(hashSecret(code)) !== undefined);
    store.insertCode(hashSecret(code), hashSecret(secret), expires);
    store.setFailedAttempts(0);
    return { code, secret, expiresAt: new Date(expires).toISOString() };
  });
}

// To be run inside a write. Every credential given must belong to the same live code.
// A match consumes that code (its code and its secret together); a miss counts, and
// enough misses burn every live code.
export function redeem(store: Store, { code, secret, now }: { code?: string; secret?: string; now: number }): boolean {
  store.pruneCodes(now);
  const codeHash = code === undefined ? undefined : hashSecret(normalizeCode(code));
  const secretHash = secret === undefined ? undefined : hashSecret(secret);
  const entry = codeHash !== undefined ? store.codeByHash(codeHash) : store.codeBySecret(secretHash!);
  const matches =
    entry !== undefined &&
    (codeHash === undefined || hashMatches(codeHash, entry.code_hash)) &&
    (secretHash === undefined || hashMatches(secretHash, entry.secret_hash));
  if (matches) {
    store.deleteCode(entry.code_hash);
    return true;
  }
  const failed = store.failedAttempts() + 1;
  store.setFailedAttempts(failed);
  if (failed >= MAX_WRONG_ATTEMPTS) store.clearCodes();
  return false;
}
