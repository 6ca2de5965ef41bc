import path from 'node:path';
import { crypto, fs } from './builtins.ts';
import { removeStaleTemps, writeFileAtomic } from './atomic.ts';

export const VAPID_FILE = 'web-push-vapid.json';
export const VAPID_CORRUPT_FILE = `${VAPID_FILE}.corrupt`;

// The server's identity towards the push services: browsers bind each subscription to its
// public key, so the pair is made once and kept.
export interface VapidKeys {
  // base64url, no padding: the uncompressed P-256 point (65 bytes) and the private scalar (32).
  publicKey: string;
  privateKey: string;
}

export type VapidRead = { keys: VapidKeys } | { none: 'missing' | 'corrupt' } | { unusable: string };

const BASE64URL = /^[A-Za-z0-9_-]+$/;

function decode(text: unknown): Buffer | null {
  return typeof text === 'string' && BASE64URL.test(text) ? Buffer.from(text, 'base64url') : null;
}

// The stored public key must be the private key's own: a pair mixed up by hand would sign
// tokens that no push service accepts.
function parseKeys(raw: string): VapidKeys | null {
  let value: unknown;
  try {
    value = JSON.parse(raw);
  } catch {
    return null;
  }
  if (value === null || typeof value !== 'object') return null;
  const { publicKey, privateKey } = value as Record<string, unknown>;
  const pub = decode(publicKey);
  const priv = decode(privateKey);
  if (pub === null || priv === null || pub.length !== 65 || priv.length !== 32) return null;
  try {
    const ecdh = crypto.createECDH('prime256v1');
    ecdh.setPrivateKey(priv);
    if (!ecdh.getPublicKey().equals(pub)) return null;
  } catch {
    return null;
  }
  return { publicKey: publicKey as string, privateKey: privateKey as string };
}

function makeKeys(): VapidKeys {
  const ecdh = crypto.createECDH('prime256v1');
  ecdh.generateKeys();
  // getPrivateKey drops leading zero bytes; the scalar is always written as 32.
  const priv = Buffer.alloc(32);
  const raw = ecdh.getPrivateKey();
  raw.copy(priv, 32 - raw.length);
  return { publicKey: ecdh.getPublicKey().toString('base64url'), privateKey: priv.toString('base64url') };
}

const reason = (err: unknown) => (err as NodeJS.ErrnoException).code ?? (err as Error).message;

// A file that cannot be read is left alone, and Web Push stays off for this run, rather than
// replacing keys that may still be good.
export function readVapidKeys(dataDir: string): VapidRead {
  const file = path.join(dataDir, VAPID_FILE);
  try {
    const keys = parseKeys(fs.readFileSync(file, 'utf8'));
    if (keys === null) return { none: 'corrupt' };
    // Whatever the file's mode was, it holds a private key.
    fs.chmodSync(file, 0o600);
    return { keys };
  } catch (err) {
    return (err as NodeJS.ErrnoException).code === 'ENOENT' ? { none: 'missing' } : { unusable: reason(err) };
  }
}

// A new pair, once the subscriptions made for the old one are gone; a file that held no pair is
// set aside first. Throws the reason when the file cannot be written.
export function createVapidKeys(dataDir: string, { setAside }: { setAside: boolean }): VapidKeys {
  const file = path.join(dataDir, VAPID_FILE);
  try {
    if (setAside) fs.renameSync(file, path.join(dataDir, VAPID_CORRUPT_FILE));
    // A start killed while writing the pair left its private key in a temp file.
    removeStaleTemps(dataDir, VAPID_FILE);
    const keys = makeKeys();
    writeFileAtomic(file, `${JSON.stringify(keys)}\n`);
    return keys;
  } catch (err) {
    throw new Error(reason(err));
  }
}

const DEFAULT_SUBJECT = 'mailto:parvox-lead@localhost';

// Push services (Apple's among them) want a contact in every token: the setting when it is an
// https: or mailto: address, else the server's public origin, else a local mailto:.
export function vapidSubject(setting: string | null, publicUrl: string | null): { subject: string; ignored: boolean } {
  if (setting !== null) {
    try {
      const url = new URL(setting);
      if ((url.protocol === 'https:' && url.hostname !== '') || (url.protocol === 'mailto:' && url.pathname.includes('@'))) {
        return { subject: setting, ignored: false };
      }
    } catch {
      // reported below
    }
  }
  let subject = DEFAULT_SUBJECT;
  if (publicUrl !== null) {
    try {
      const url = new URL(publicUrl);
      if (url.protocol === 'https:') subject = url.origin;
    } catch {
      // no public origin to offer
    }
  }
  return { subject, ignored: setting !== null };
}
