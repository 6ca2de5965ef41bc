// A local stand-in for a browser's push service: HTTPS on 127.0.0.1 with a throw-away
// certificate (the server under test trusts it through NODE_EXTRA_CA_CERTS), and the browser's
// side of a subscription, which checks the VAPID token and opens the aes128gcm body.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import https from 'node:https';
import os from 'node:os';
import path from 'node:path';
import type { TestContext } from 'node:test';

export interface TlsFiles {
  cert: string;
  key: string;
}

// One self-signed certificate for 127.0.0.1 per test file; openssl runs from an argument vector.
let tls: TlsFiles | null = null;
export function localCertificate(): TlsFiles {
  if (tls !== null) return tls;
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'parvox-push-tls-'));
  const cert = path.join(dir, 'cert.pem');
  const key = path.join(dir, 'key.pem');
  execFileSync('openssl', [
    'req', '-x509', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes',
    '-keyout', key, '-out', cert, '-days', '2', '-subj', '/CN=127.0.0.1',
    '-addext', 'subjectAltName=IP:127.0.0.1',
  ], { stdio: 'ignore' });
  process.on('exit', () => fs.rmSync(dir, { recursive: true, force: true }));
  tls = { cert, key };
  return tls;
}

export interface Delivery {
  path: string;
  headers: Record<string, string | string[] | undefined>;
  body: Buffer;
}

export interface PushService {
  origin: string;
  deliveries: Delivery[];
  // The status each request gets, by its path.
  statusFor: (path: string) => number;
}

export async function fakePushService(t: TestContext, statusFor: (path: string) => number = () => 201): Promise<PushService> {
  const { cert, key } = localCertificate();
  const service: PushService = { origin: '', deliveries: [], statusFor };
  const server = https.createServer({ cert: fs.readFileSync(cert), key: fs.readFileSync(key) }, (req, res) => {
    const chunks: Buffer[] = [];
    req.on('data', (c: Buffer) => chunks.push(c));
    req.on('end', () => {
      service.deliveries.push({ path: req.url ?? '', headers: req.headers, body: Buffer.concat(chunks) });
      res.writeHead(service.statusFor(req.url ?? '')).end();
    });
  });
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve));
  t.after(() => {
    server.closeAllConnections();
    server.close();
  });
  service.origin = `https://127.0.0.1:${(server.address() as { port: number }).port}`;
  return service;
}

// P-256 public key as a KeyObject from its uncompressed point.
function publicKeyFromPoint(point: Buffer): crypto.KeyObject {
  assert.equal(point.length, 65);
  assert.equal(point[0], 0x04);
  return crypto.createPublicKey({
    key: { kty: 'EC', crv: 'P-256', x: point.subarray(1, 33).toString('base64url'), y: point.subarray(33).toString('base64url') },
    format: 'jwk',
  });
}

export interface VapidClaims {
  aud: string;
  exp: number;
  sub: string;
}

// `Authorization: vapid t=<JWT>, k=<public key>`: the key must be the server's, and the
// token an ES256 JWT signed by it.
export function checkVapid(authorization: string | string[] | undefined, serverKey: string): VapidClaims {
  const match = /^vapid t=([A-Za-z0-9_-]+\.[A-Za-z0-9_-]+\.[A-Za-z0-9_-]+), k=([A-Za-z0-9_-]+)$/.exec(String(authorization));
  assert.ok(match, `VAPID authorization: ${authorization}`);
  const [, token, k] = match;
  assert.equal(k, serverKey, 'k is the server’s public key');
  const [head, claims, signature] = token!.split('.') as [string, string, string];
  assert.deepEqual(JSON.parse(Buffer.from(head, 'base64url').toString('utf8')), { typ: 'JWT', alg: 'ES256' });
  const key = publicKeyFromPoint(Buffer.from(serverKey, 'base64url'));
  const signed = crypto.verify('sha256', Buffer.from(`${head}.${claims}`), { key, dsaEncoding: 'ieee-p1363' }, Buffer.from(signature, 'base64url'));
  assert.ok(signed, 'the JWT is signed with the server’s key');
  return JSON.parse(Buffer.from(claims, 'base64url').toString('utf8'));
}

// The browser's end of one subscription: its keys, and the opening of what is pushed to it.
export class BrowserSubscription {
  readonly endpoint: string;
  private readonly ecdh = crypto.createECDH('prime256v1');
  private readonly auth = crypto.randomBytes(16);

  constructor(service: PushService, name: string) {
    this.endpoint = `${service.origin}/push/${name}`;
    this.ecdh.generateKeys();
  }

  get path(): string {
    return new URL(this.endpoint).pathname;
  }

  // What PushSubscription.toJSON() gives the page.
  toJSON() {
    return { endpoint: this.endpoint, expirationTime: null, keys: { p256dh: this.ecdh.getPublicKey().toString('base64url'), auth: this.auth.toString('base64url') } };
  }

  // aes128gcm (RFC 8188) with the key derivation of RFC 8291: the header carries the salt, the
  // record size and the sender's one-time public key; one record, padded after a 0x02 delimiter.
  open(body: Buffer): unknown {
    const salt = body.subarray(0, 16);
    const recordSize = body.readUInt32BE(16);
    const idLength = body[20]!;
    assert.equal(idLength, 65, 'the key id is the sender’s P-256 point');
    const senderKey = body.subarray(21, 21 + idLength);
    const record = body.subarray(21 + idLength);
    assert.ok(record.length <= recordSize, 'one record');
    const secret = this.ecdh.computeSecret(senderKey);
    const keyInfo = Buffer.concat([Buffer.from('WebPush: info\0'), this.ecdh.getPublicKey(), senderKey]);
    const ikm = Buffer.from(crypto.hkdfSync('sha256', secret, this.auth, keyInfo, 32));
    const cek = Buffer.from(crypto.hkdfSync('sha256', ikm, salt, Buffer.from('Content-Encoding: aes128gcm\0'), 16));
    const nonce = Buffer.from(crypto.hkdfSync('sha256', ikm, salt, Buffer.from('Content-Encoding: nonce\0'), 12));
    const decipher = crypto.createDecipheriv('aes-128-gcm', cek, nonce);
    decipher.setAuthTag(record.subarray(record.length - 16));
    const padded = Buffer.concat([decipher.update(record.subarray(0, record.length - 16)), decipher.final()]);
    let end = padded.length - 1;
    while (end >= 0 && padded[end] === 0) end--;
    assert.equal(padded[end], 0x02, 'the last record ends with the 0x02 delimiter');
    return JSON.parse(padded.subarray(0, end).toString('utf8'));
  }
}
