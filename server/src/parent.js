'use strict';

// Signal 0 only probes: ESRCH means the process is gone, EPERM that it lives under another user.
function parentAlive(pid) {
  try {
    process.kill(pid, 0);
    return true;
  } catch (err) {
    return err.code !== 'ESRCH';
  }
}

// The timer is unref'd: watching the parent must never be what keeps this process alive.
function watchParent(pid, onGone, intervalMs = 1_000) {
  const timer = setInterval(() => {
    if (!parentAlive(pid)) {
      clearInterval(timer);
      onGone();
    }
  }, intervalMs);
  timer.unref();
  return timer;
}

module.exports = { watchParent, parentAlive };
