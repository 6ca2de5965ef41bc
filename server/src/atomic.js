'use strict';
const fs = require('node:fs');
const path = require('node:path');

const TEMP_SUFFIX = '.tmp';
let sequence = 0;

function fsyncDirectory(dir) {
  const fd = fs.openSync(dir, 'r');
  try {
    fs.fsyncSync(fd);
  } finally {
    fs.closeSync(fd);
  }
}

// Temp file in the same directory (rename is atomic only within one file system),
// flushed before the rename, and the directory flushed after it so the new name survives a crash.
function writeFileAtomic(file, data) {
  const dir = path.dirname(file);
  const temp = path.join(dir, `.${path.basename(file)}.${process.pid}.${sequence++}${TEMP_SUFFIX}`);
  const fd = fs.openSync(temp, 'w', 0o600);
  try {
    // A leftover file of the same name would keep its old mode.
    fs.fchmodSync(fd, 0o600);
    fs.writeFileSync(fd, data);
    fs.fsyncSync(fd);
  } catch (err) {
    fs.closeSync(fd);
    fs.rmSync(temp, { force: true });
    throw err;
  }
  fs.closeSync(fd);
  try {
    fs.renameSync(temp, file);
  } catch (err) {
    fs.rmSync(temp, { force: true });
    throw err;
  }
  fsyncDirectory(dir);
}

// Temp files left by a process that was killed mid-write.
function removeStaleTemps(dir, baseName) {
  const prefix = `.${baseName}.`;
  for (const name of fs.readdirSync(dir)) {
    if (name.startsWith(prefix) && name.endsWith(TEMP_SUFFIX)) {
      fs.rmSync(path.join(dir, name), { force: true });
    }
  }
}

module.exports = { writeFileAtomic, removeStaleTemps };
