'use strict';
const { HttpError } = require('./http.js');
const { secretEquals } = require('./secrets.js');

// Browsers send Origin on cross-site requests; no legitimate client of this server does.
function refuseWebOrigin(req) {
  if (req.headers.origin !== undefined) {
    throw new HttpError(403, 'Les requêtes venant d’une page web sont refusées.');
  }
}

// Headers that proxies add: tailscale serve forwards every path, so a request that
// carries one came from the tailnet, not from this machine.
function cameThroughProxy(headers) {
  return Object.keys(headers).some(
    (name) =>
      name === 'forwarded' ||
      name === 'x-real-ip' ||
      name.startsWith('x-forwarded-') ||
      name.startsWith('tailscale-'),
  );
}

function bearerToken(req) {
  const header = req.headers.authorization;
  if (typeof header !== 'string') return null;
  const match = /^Bearer (.+)$/i.exec(header);
  return match ? match[1] : null;
}

function unauthorized(message) {
  return new HttpError(401, message, { 'WWW-Authenticate': 'Bearer' });
}

// Loopback and the local app only: refuse proxied requests and foreign Host headers
// (DNS rebinding) before even looking at the token.
function checkControlAccess(req, { port, controlToken }) {
  if (cameThroughProxy(req.headers)) {
    throw new HttpError(403, 'L’API de contrôle n’est pas accessible à travers un proxy.');
  }
  const host = req.headers.host;
  if (host !== `127.0.0.1:${port}` && host !== `localhost:${port}`) {
    throw new HttpError(403, 'L’API de contrôle n’est accessible que sur l’adresse locale.');
  }
  if (!controlToken) {
    throw unauthorized('Le jeton de contrôle n’est pas configuré (PARVOX_CONTROL_TOKEN).');
  }
  const token = bearerToken(req);
  if (token === null || !secretEquals(token, controlToken)) {
    throw unauthorized('Jeton de contrôle manquant ou invalide.');
  }
}

module.exports = { refuseWebOrigin, checkControlAccess, bearerToken, unauthorized };
