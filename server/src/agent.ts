import type { HistoryRow } from './store.ts';

// What a bot is given for one turn.
export interface TurnInput {
  text: string;
  channel: { id: string; name: string };
  history: HistoryRow[];
  audioPath: string | null;
}

export type BotAnswer = { ok: true; text: string } | { ok: false; reason: string };

// When the bot was handed the turn and when its answer was complete (performance.now()),
// for the server's own share of a turn.
export interface TurnMarks {
  botStarted: number;
  botAnswered: number;
}

export const failure = (reason: string): BotAnswer => ({ ok: false, reason });

export const emptyAnswer = (name: string): BotAnswer => failure(`Le bot « ${name} » n’a rien répondu.`);
