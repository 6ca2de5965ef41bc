'use strict';
const { HttpError } = require('./http.js');

function wrongType(key, what) {
  return new HttpError(400, `Le champ « ${key} » doit être ${what}.`);
}

function missing(key) {
  return new HttpError(400, `Le champ « ${key} » est obligatoire.`);
}

// null counts as absent, as the clients never mean anything else by it.
function optional(body, key, check, what) {
  const value = body[key];
  if (value === undefined || value === null) return undefined;
  if (!check(value)) throw wrongType(key, what);
  return value;
}

function required(body, key, check, what) {
  const value = optional(body, key, check, what);
  if (value === undefined) throw missing(key);
  return value;
}

const isString = (v) => typeof v === 'string';
const isBoolean = (v) => typeof v === 'boolean';
const isInteger = (v) => Number.isSafeInteger(v);
const isObject = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);

module.exports = {
  optionalString: (body, key) => optional(body, key, isString, 'un texte'),
  requiredString: (body, key) => required(body, key, isString, 'un texte'),
  requiredBoolean: (body, key) => required(body, key, isBoolean, 'un booléen'),
  optionalInteger: (body, key) => optional(body, key, isInteger, 'un entier'),
  requiredArray: (body, key) => required(body, key, Array.isArray, 'une liste'),
  isObject,
  wrongType,
};
