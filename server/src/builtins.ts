// Node's modules taken as its own objects rather than through an ES import: the import reads
// every export to build the module's namespace, and among them are lazy ones (fs.promises,
// crypto.webcrypto; http's WebSocket and its friends) that load readline, undici, http2, TLS and
// web streams, about 11 MiB kept at rest for nothing the server uses.
export const crypto = process.getBuiltinModule('node:crypto');
export const fs = process.getBuiltinModule('node:fs');
export const http = process.getBuiltinModule('node:http');

// TLS adds about 7 MiB once loaded: node:https comes with the first call to an https: address.
export function https(): typeof import('node:https') {
  return process.getBuiltinModule('node:https');
}

// Compression is for the web app's files, which an app-only home base never serves.
export function zlib(): typeof import('node:zlib') {
  return process.getBuiltinModule('node:zlib');
}
