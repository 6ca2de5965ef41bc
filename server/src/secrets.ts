import { crypto } from './builtins.ts';

// No 0/O, 1/I/L: the code is read off a screen and typed by hand.
export const CODE_ALPHABET = 'ABCDEFGHJKMNPQRSTUVWXYZ23456789';
export const CODE_LENGTH = 6;

// The one-shot form to hex: no Hash object per call, which shows on every authenticated
// request (and, oddly, hex output is several times faster than a buffer).
export function hashSecret(text: string): string {
  return crypto.hash('sha256', text, 'hex');
}

// Constant time in the content. Only whether the lengths differ can show, and the
// control token's length is no secret (the app always makes it the same way); hashing
// both sides to hide it would cost more than the rest of a control read.
export function secretEquals(candidate: string, expected: Buffer): boolean {
  const given = Buffer.from(candidate, 'utf8');
  if (given.length !== expected.length) {
    crypto.timingSafeEqual(expected, expected);
    return false;
  }
  return crypto.timingSafeEqual(given, expected);
}

// The row was found by this very hash; comparing again in constant time keeps a
// lookup that matched on something else (collation, a bug) from ever letting a token in.
export function hashMatches(candidateHex: string, storedHex: string | null): boolean {
  if (storedHex === null || storedHex.length !== candidateHex.length) return false;
  return crypto.timingSafeEqual(Buffer.from(candidateHex, 'latin1'), Buffer.from(storedHex, 'latin1'));
}

export function randomToken(): string {
  return crypto.randomBytes(32).toString('base64url');
}

export function randomPushKey(): string {
  return crypto.randomBytes(32).toString('base64');
}

export function randomPairingCode(): string {
  let code = '';
  for (let i = 0; i < CODE_LENGTH; i++) code += CODE_ALPHABET[crypto.randomInt(CODE_ALPHABET.length)];
  return code;
}

export function randomId(): string {
  return crypto.randomUUID();
}

// Random bytes drawn in batches: one call to the system's generator serves many ids. A slice is
// the caller's until the pool is drawn again, long after it has been used.
const pool = Buffer.alloc(4096);
let poolAt = pool.length;

export function pooledRandom(size: number): Buffer {
  if (poolAt + size > pool.length) {
    crypto.randomFillSync(pool);
    poolAt = 0;
  }
  const bytes = pool.subarray(poolAt, poolAt + size);
  poolAt += size;
  return bytes;
}

// A message's id: a UUID of version 8 whose last group is the message's key (its row's seq) in
// hex, after the time and 26 random bits. Finding a message by its id is then a lookup by key,
// with no index of ids to write with every message. The time first keeps ids in order.
export function messageId(key: number, now = Date.now()): string {
  const bytes = pooledRandom(10);
  bytes.writeUIntBE(now, 0, 6);
  bytes[6] = (bytes[6]! & 0x0f) | 0x80;
  bytes[8] = (bytes[8]! & 0x3f) | 0x80;
  const hex = bytes.toString('hex');
  return `${hex.slice(0, 8)}-${hex.slice(8, 12)}-${hex.slice(12, 16)}-${hex.slice(16, 20)}-${key.toString(16).padStart(12, '0')}`;
}

// The key an id names when it is one of messageId's, to be checked against the row's id: an id
// from elsewhere (imported, or made before keys were in ids) may end the same way by chance.
export function keyInId(id: string): number | null {
  if (id.length < 12) return null;
  const tail = id.slice(-12);
  return /^[0-9a-f]{12}$/.test(tail) ? Number.parseInt(tail, 16) : null;
}

