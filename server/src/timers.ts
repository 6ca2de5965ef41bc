// Node takes a delay past 2^31 - 1 ms as 1 ms (and warns each time): a far deadline becomes a
// timer that fires every millisecond. Delays are clamped to what a timer holds, and a far
// deadline is reached in steps of that size.
export const MAX_TIMER_MS = 2 ** 31 - 1;

export function clampDelay(ms: number): number {
  if (!Number.isFinite(ms)) return ms > 0 ? MAX_TIMER_MS : 1;
  return Math.min(MAX_TIMER_MS, Math.max(1, Math.ceil(ms)));
}

export interface Alarm {
  cancel(): void;
}

// Runs fire once the wall clock reaches `at` (ms since the epoch); unref'd like the caller asks.
export function alarmAt(at: number, fire: () => void, { unref = false }: { unref?: boolean } = {}): Alarm {
  let timer: NodeJS.Timeout;
  const arm = () => {
    const left = at - Date.now();
    timer = setTimeout(left > MAX_TIMER_MS ? arm : fire, clampDelay(left));
    if (unref) timer.unref();
  };
  arm();
  return { cancel: () => clearTimeout(timer) };
}
