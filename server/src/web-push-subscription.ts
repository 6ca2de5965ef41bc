import { crypto } from './builtins.ts';
import { HttpError } from './http.ts';
import type { WebPushSubscriptionRow } from './store.ts';
import { isObject, requiredString, wrongType, type JsonObject } from './validate.ts';

// Push services hand out endpoints of a few hundred characters.
export const MAX_ENDPOINT_CHARS = 2048;
// Browsers send base64url without padding; padding is tolerated, nothing else.
const BASE64URL = /^[A-Za-z0-9_-]+={0,2}$/;

function decodeKey(keys: JsonObject, name: string): Buffer | null {
  const value = keys[name];
  if (typeof value !== 'string' || !BASE64URL.test(value)) return null;
  return Buffer.from(value, 'base64url');
}

// The endpoint is where alerts are posted: https, a host, nothing that makes the request go
// elsewhere than the URL says.
export function readEndpoint(body: JsonObject): string {
  const endpoint = requiredString(body, 'endpoint');
  if (endpoint.length > MAX_ENDPOINT_CHARS) {
    throw new HttpError(400, 'L’adresse de l’abonnement dépasse 2 048 caractères.');
  }
  let url: URL;
  try {
    url = new URL(endpoint);
  } catch {
    throw new HttpError(400, 'L’adresse de l’abonnement n’est pas une adresse valide.');
  }
  if (url.protocol !== 'https:' || url.hostname === '' || url.username !== '' || url.password !== '') {
    throw new HttpError(400, 'L’adresse de l’abonnement doit être une adresse https.');
  }
  return endpoint;
}

// The browser's PushSubscription.toJSON(): endpoint, keys.p256dh (the browser's P-256 public
// key, uncompressed) and keys.auth (16 random bytes); expirationTime and the rest are ignored.
export function readSubscription(body: JsonObject): WebPushSubscriptionRow {
  const endpoint = readEndpoint(body);
  const keys = body.keys;
  if (!isObject(keys)) throw wrongType('keys', 'un objet');
  const p256dh = decodeKey(keys, 'p256dh');
  let onCurve = false;
  if (p256dh !== null && p256dh.length === 65 && p256dh[0] === 0x04) {
    try {
      crypto.ECDH.convertKey(p256dh, 'prime256v1');
      onCurve = true;
    } catch {
      // not a point of the curve
    }
  }
  if (!onCurve) throw new HttpError(400, 'La clé « p256dh » doit être une clé publique P-256 non compressée (65 octets) en base64url.');
  const auth = decodeKey(keys, 'auth');
  if (auth === null || auth.length !== 16) throw new HttpError(400, 'La clé « auth » doit faire 16 octets en base64url.');
  return { endpoint, p256dh: p256dh!.toString('base64url'), auth: auth.toString('base64url') };
}
