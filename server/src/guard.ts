import type { IncomingMessage } from 'node:http';
import { HttpError } from './http.ts';
import { secretEquals } from './secrets.ts';

// Browsers send Origin on cross-site requests and on the web app's own POSTs. The control API
// answers no page at all; the device API answers the page served from the server's own public
// address, and no other.
export function refuseWebOrigin(req: IncomingMessage): void {
  if (req.headers.origin !== undefined) {
    throw new HttpError(403, 'Les requêtes venant d’une page web sont refusées.');
  }
}

// Scheme, host and port as a browser writes them in Origin (default ports left out).
export function publicOrigin(publicUrl: string | null): string | null {
  if (publicUrl === null) return null;
  try {
    const url = new URL(publicUrl);
    return url.protocol === 'https:' || url.protocol === 'http:' ? url.origin : null;
  } catch {
    return null;
  }
}

export function deviceOriginGuard(publicUrl: string | null): (req: IncomingMessage) => void {
  const own = publicOrigin(publicUrl);
  return (req) => {
    const origin = req.headers.origin;
    if (origin === undefined || (own !== null && origin === own)) return;
    throw new HttpError(403, 'Les requêtes venant d’une page web sont refusées.');
  };
}

// Headers that proxies add: tailscale serve forwards every path, so a request that
// carries one came from the tailnet, not from this machine.
function cameThroughProxy(headers: IncomingMessage['headers']): boolean {
  for (const name in headers) {
    if (
      name === 'forwarded' ||
      name === 'x-real-ip' ||
      name.startsWith('x-forwarded-') ||
      name.startsWith('tailscale-')
    ) {
      return true;
    }
  }
  return false;
}

const BEARER = /^Bearer (.+)$/i;

export function bearerToken(req: IncomingMessage): string | null {
  const header = req.headers.authorization;
  if (typeof header !== 'string') return null;
  const match = BEARER.exec(header);
  return match ? match[1]! : null;
}

export function unauthorized(message: string): HttpError {
  return new HttpError(401, message, { 'WWW-Authenticate': 'Bearer' });
}

export interface ControlGuard {
  check(req: IncomingMessage): void;
}

// Loopback and the local app only: refuse proxied requests and foreign Host headers
// (DNS rebinding) before even looking at the token.
export function controlGuard({ port, controlToken }: { port: number; controlToken: string | null }): ControlGuard {
  const hosts = new Set([`127.0.0.1:${port}`, `localhost:${port}`]);
  const expected = controlToken === null ? null : Buffer.from(controlToken, 'utf8');
  return {
    check(req) {
      if (cameThroughProxy(req.headers)) {
        throw new HttpError(403, 'L’API de contrôle n’est pas accessible à travers un proxy.');
      }
      const host = req.headers.host;
      if (host === undefined || !hosts.has(host)) {
        throw new HttpError(403, 'L’API de contrôle n’est accessible que sur l’adresse locale.');
      }
      if (expected === null) {
        throw unauthorized('Le jeton de contrôle n’est pas configuré (PARVOX_CONTROL_TOKEN).');
      }
      const token = bearerToken(req);
      if (token === null || !secretEquals(token, expected)) {
        throw unauthorized('Jeton de contrôle manquant ou invalide.');
      }
    },
  };
}
