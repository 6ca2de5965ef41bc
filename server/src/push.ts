import type { CipherGCMTypes } from 'node:crypto';
import { crypto, http, https } from './builtins.ts';
import { log } from './log.ts';

// The phone's opener: base64url (no padding) of nonce (12) | ciphertext | tag (16), AES-GCM
// with the device's push key, no additional data, over a JSON object.
export function seal(object: Record<string, unknown>, keyBase64: string): string {
  const key = Buffer.from(keyBase64, 'base64');
  const nonce = crypto.randomBytes(12);
  const cipher = crypto.createCipheriv(`aes-${key.length * 8}-gcm` as CipherGCMTypes, key, nonce);
  const body = Buffer.concat([cipher.update(JSON.stringify(object), 'utf8'), cipher.final()]);
  return Buffer.concat([nonce, body, cipher.getAuthTag()]).toString('base64url');
}

export interface Alert {
  registrationId: string;
  // The relay checks it against the hash of the secret it gave the phone: the server only ever
  // holds that hash, which lets it send alerts but not change the phone's registration.
  credential: string;
  payload: string;
}

const TIMEOUT_MS = 60_000;
// A relay that hangs must not pile up requests: past this many in flight, alerts are dropped.
const MAX_IN_FLIGHT = 16;
let inFlight = 0;

function send(relay: URL, alert: Alert): Promise<number> {
  const url = new URL(`v1/push/${encodeURIComponent(alert.registrationId)}`, relay.href.endsWith('/') ? relay : `${relay.href}/`);
  const body = JSON.stringify({ kind: 'alert', payload: alert.payload });
  const lib = url.protocol === 'https:' ? https() : http;
  return new Promise((resolve, reject) => {
    const req = lib.request(url, {
      method: 'POST',
      agent: false,
      timeout: TIMEOUT_MS,
      headers: { 'Content-Type': 'application/json', 'Content-Length': String(Buffer.byteLength(body)), Authorization: `Bearer ${alert.credential}` },
    }, (res) => {
      res.resume();
      res.on('end', () => resolve(res.statusCode ?? 0));
      res.on('error', reject);
    });
    req.on('timeout', () => req.destroy(new Error('délai dépassé')));
    req.on('error', reject);
    req.end(body);
  });
}

// One attempt, never awaited by the turn: the reply is already stored when this runs.
export function sendAlert(relayUrl: string, alert: Alert): void {
  if (inFlight >= MAX_IN_FLIGHT) {
    log('Alerte de push abandonnée : le relais ne suit pas');
    return;
  }
  let relay: URL;
  try {
    relay = new URL(relayUrl);
  } catch {
    log('Alerte de push impossible : PARVOX_PUSH_URL n’est pas une adresse valide');
    return;
  }
  inFlight++;
  send(relay, alert).then(
    (status) => {
      if (status < 200 || status >= 300) log(`Alerte de push refusée par le relais (HTTP ${status})`);
    },
    (err: Error) => log(`Alerte de push non remise : ${(err as NodeJS.ErrnoException).code ?? err.message}`),
  ).finally(() => inFlight--);
}
