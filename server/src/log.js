'use strict';

// One short line per event on stdout; the app appends it to server.log.
// Callers never pass tokens, secrets, codes or keys here.
function log(line) {
  process.stdout.write(`${new Date().toISOString()} ${line}\n`);
}

module.exports = { log };
