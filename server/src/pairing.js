'use strict';
const { hashSecret, matchesHash, randomPairingCode, randomToken } = require('./secrets.js');

const MAX_WRONG_ATTEMPTS = 5;

function pruneExpired(pairing, now) {
  pairing.codes = pairing.codes.filter((entry) => Date.parse(entry.expires_at) > now);
}

// Spaces and dashes are what people add when typing a code off a screen.
function normalizeCode(code) {
  return code.replace(/[\s-]+/g, '').toUpperCase();
}

// Only hashes are kept: the state file never holds a usable code or secret.
function issueCode(state, { now, ttlMs }) {
  const pairing = state.pairing;
  pruneExpired(pairing, now);
  let code;
  do {
    code = randomPairingCode();
  } while (pairing.codes.some((entry) => matchesHash(code, entry.code_hash)));
  const secret = randomToken();
  const expiresAt = new Date(now + ttlMs).toISOString();
  pairing.codes.push({ code_hash: hashSecret(code), secret_hash: hashSecret(secret), expires_at: expiresAt });
  pairing.failed_attempts = 0;
  return { code, secret, expiresAt };
}

// Every credential given must belong to the same live code. A match consumes that code
// (its code and its secret together); a miss counts, and enough misses burn every live code.
function redeem(state, { code, secret, now }) {
  const pairing = state.pairing;
  pruneExpired(pairing, now);
  const typed = code === undefined ? undefined : normalizeCode(code);
  const index = pairing.codes.findIndex(
    (entry) =>
      (typed === undefined || matchesHash(typed, entry.code_hash)) &&
      (secret === undefined || matchesHash(secret, entry.secret_hash)),
  );
  if (index !== -1) {
    pairing.codes.splice(index, 1);
    return true;
  }
  pairing.failed_attempts += 1;
  if (pairing.failed_attempts >= MAX_WRONG_ATTEMPTS) pairing.codes = [];
  return false;
}

module.exports = { issueCode, redeem, MAX_WRONG_ATTEMPTS };
