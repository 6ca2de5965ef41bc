import type { MuteRow } from './store.ts';

// A mute whose end has passed reads as no mute at all.
export function isMuted(device: MuteRow, now: number): boolean {
  const until = device.muted_until ? Date.parse(device.muted_until) : null;
  return device.muted === 1 && (until === null || until > now);
}
