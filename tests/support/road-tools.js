// What the road tests written in JavaScript (and the benchmarks that start the app) share: a free
// local port, a wait on state with a deadline that PARVOX_TEST_TIMEOUT_SCALE stretches on slow
// machines, as the C++ tests' does, and the skip code ctest reads.
'use strict';
const { spawnSync } = require('node:child_process');
const net = require('node:net');

const SKIP = 77;
const timeoutScale = Number(process.env.PARVOX_TEST_TIMEOUT_SCALE) > 0 ? Number(process.env.PARVOX_TEST_TIMEOUT_SCALE) : 1;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const has = (program) => spawnSync('sh', ['-c', `command -v ${program}`], { stdio: 'ignore' }).status === 0;

// The first truthy value of pred(), asked every everyMs, or null once ms (scaled) have passed.
async function until(pred, ms, everyMs = 100) {
  const deadline = Date.now() + ms * timeoutScale;
  while (Date.now() < deadline) {
    const v = await pred();
    if (v) return v;
    await sleep(everyMs);
  }
  return null;
}

function freePort() {
  return new Promise((resolve) => {
    const s = net.createServer();
    s.listen(0, '127.0.0.1', () => {
      const { port } = s.address();
      s.close(() => resolve(port));
    });
  });
}

module.exports = { SKIP, timeoutScale, sleep, has, until, freePort };
