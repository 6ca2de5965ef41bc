import { HttpError } from './http.ts';

export type JsonObject = Record<string, unknown>;

export function wrongType(key: string, what: string): HttpError {
  return new HttpError(400, `Le champ « ${key} » doit être ${what}.`);
}

function missing(key: string): HttpError {
  return new HttpError(400, `Le champ « ${key} » est obligatoire.`);
}

// null counts as absent, as the clients never mean anything else by it.
function optional<T>(body: JsonObject, key: string, check: (v: unknown) => v is T, what: string): T | undefined {
  const value = body[key];
  if (value === undefined || value === null) return undefined;
  if (!check(value)) throw wrongType(key, what);
  return value;
}

function required<T>(body: JsonObject, key: string, check: (v: unknown) => v is T, what: string): T {
  const value = optional(body, key, check, what);
  if (value === undefined) throw missing(key);
  return value;
}

const isString = (v: unknown): v is string => typeof v === 'string';
const isBoolean = (v: unknown): v is boolean => typeof v === 'boolean';
const isInteger = (v: unknown): v is number => Number.isSafeInteger(v);
const isArray = (v: unknown): v is unknown[] => Array.isArray(v);
export const isObject = (v: unknown): v is JsonObject => v !== null && typeof v === 'object' && !Array.isArray(v);

export const optionalString = (body: JsonObject, key: string) => optional(body, key, isString, 'un texte');
export const requiredString = (body: JsonObject, key: string) => required(body, key, isString, 'un texte');
export const requiredBoolean = (body: JsonObject, key: string) => required(body, key, isBoolean, 'un booléen');
export const optionalInteger = (body: JsonObject, key: string) => optional(body, key, isInteger, 'un entier');
export const requiredArray = (body: JsonObject, key: string) => required(body, key, isArray, 'une liste');
