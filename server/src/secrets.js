'use strict';
const crypto = require('node:crypto');

// No 0/O, 1/I/L: the code is read off a screen and typed by hand.
const CODE_ALPHABET = 'ABCDEFGHJKMNPQRSTUVWXYZ23456789';
const CODE_LENGTH = 6;

function digest(text) {
  return crypto.createHash('sha256').update(String(text), 'utf8').digest();
}

function hashSecret(text) {
  return digest(text).toString('hex');
}

// Compares digests, so neither the content nor the length of the secret leaks through timing.
function secretEquals(candidate, expected) {
  return crypto.timingSafeEqual(digest(candidate), digest(expected));
}

function matchesHash(candidate, storedHex) {
  if (typeof storedHex !== 'string' || !/^[0-9a-f]{64}$/.test(storedHex)) return false;
  return crypto.timingSafeEqual(digest(candidate), Buffer.from(storedHex, 'hex'));
}

function randomToken() {
  return crypto.randomBytes(32).toString('base64url');
}

function randomPushKey() {
  return crypto.randomBytes(32).toString('base64');
}

function randomPairingCode() {
  let code = '';
  for (let i = 0; i < CODE_LENGTH; i++) code += CODE_ALPHABET[crypto.randomInt(CODE_ALPHABET.length)];
  return code;
}

function randomId() {
  return crypto.randomUUID();
}

module.exports = {
  CODE_ALPHABET,
  CODE_LENGTH,
  hashSecret,
  secretEquals,
  matchesHash,
  randomToken,
  randomPushKey,
  randomPairingCode,
  randomId,
};
