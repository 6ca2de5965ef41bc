import { failure, type BotAnswer, type TurnInput, type TurnMarks } from './agent.ts';
import { audioPath, readAudioHead, removeAudio, sniffAudio } from './audio.ts';
import { botsEdited, botsWatched, BotsUnreadable, readBots, restoreBotsFile, type BotConfig } from './bots.ts';
import { BotsWatch } from './bots-watch.ts';
import type { Config } from './config.ts';
import { log } from './log.ts';
import { isMuted } from './mute.ts';
import { agentMessage, capReply, echoText, MESSAGES_KEPT_PER_SENDER, PRUNE_BATCH, TRANSCRIBING } from './messages.ts';
import { onDemand } from './on-demand.ts';
import type { Store, TurnMessageRow, TurnRow } from './store.ts';
import { setMessageProgress } from './progress.ts';
import { outsideRequest } from './request-scope.ts';
import type { Transcriber } from './transcriber.ts';
import { parseTranscriberSetting, transcriberLine, type TranscriberSetting } from './transcriber-setting.ts';
import type { WebPush } from './web-push.ts';

// A turn cut short by a stop is run again once; cut short twice, it fails.
const MAX_ATTEMPTS = 2;
// An alert carries the start of the reply; the phone fetches the whole message.
const ALERT_TEXT_CHARS = 1000;

// Loaded with the first turn, note or alert that needs them: a home base with the echo bot alone
// never does.
const commandBot = onDemand(() => import('./command-bot.ts'));
const openAiBot = onDemand(() => import('./openai-bot.ts'));
const pushRelay = onDemand(() => import('./push.ts'));
const transcriberModule = onDemand(() => import('./transcriber.ts'));

type Prepared = { ok: true; input: TurnInput } | { ok: false; reason: string };

// Takes queued user messages to their bots: one turn at a time per channel, in order, several
// channels side by side up to a limit. Every change of a turn is one transaction; the reply and
// the end of the turn go in together, so nothing is answered twice across a restart. Nothing
// runs while nothing waits: the worker wakes on a new message, a finished turn, or bots.json.
export class Turns {
  private readonly store: Store;
  private readonly config: Config;
  private readonly transcriberSetting: TranscriberSetting;
  private transcriber: Transcriber | null = null;
  private readonly active = new Set<string>();
  private scheduled = false;
  private readonly botsWatch: BotsWatch;
  private readonly arrivals = new Map<string, number>();
  private readonly botsChanged: () => void;
  private readonly webPush: WebPush | null;

  constructor({ store, config, botsChanged = () => {}, webPush = null }: { store: Store; config: Config; botsChanged?: () => void; webPush?: WebPush | null }) {
    this.store = store;
    this.config = config;
    this.botsChanged = botsChanged;
    this.webPush = webPush;
    this.botsWatch = new BotsWatch(config.dataDir, () => this.botsEdited(), () => botsWatched(false));
    this.transcriberSetting = parseTranscriberSetting(config.transcriber);
    const line = transcriberLine(this.transcriberSetting);
    if (line !== null) log(line);
  }

  get transcribes(): boolean {
    return this.transcriberSetting.kind !== 'none';
  }

  stop(): void {
    this.transcriber?.stop();
  }

  // Made with the first note to hear, with the worker and the runners it brings.
  // Notes that arrive together share it: nothing is awaited between the check and the making.
  private async heard(file: string, progress: (line: string | null) => void) {
    const { Transcriber } = await transcriberModule();
    this.transcriber ??= new Transcriber(this.transcriberSetting, { timings: this.config.turnTimings });
    return this.transcriber.transcribe(file, progress);
  }

  // Turns a stopped server left started go back to the queue, unless it was their last chance.
  resume(): void {
    this.store.write(() => {
      for (const turn of this.store.startedTurns()) {
        if (turn.attempts < MAX_ATTEMPTS) {
          this.store.requeueTurn(turn.message_id);
          // A note cut short in its transcription is transcribed again; one already heard is not.
          if (this.store.turnMessage(turn.message_id)?.status !== TRANSCRIBING) this.store.setMessageStatus(turn.message_id, 'queued');
          continue;
        }
        const message = this.store.turnMessage(turn.message_id);
        if (message === undefined) continue;
        this.finish(turn, message, failure(`Le bot « ${turn.bot} » n’a pas pu répondre : le serveur s’est arrêté deux fois pendant ce tour.`));
      }
    });
    this.watchBots();
    this.kick();
  }

  // Marks when a message arrived, for the server's share of its turn.
  arrived(messageId: string, at: number): void {
    if (this.config.turnTimings) this.arrivals.set(messageId, at);
  }

  // A text for a bot that can take it now (nothing before it in its channel, a turn free) is
  // taken in the transaction that stores it: one durable commit less before the bot starts.
  // Called inside that write; the bot that took it, for runTaken once the write is committed.
  takeAtOnce(messageId: string, channelId: string, botName: string): BotConfig | null {
    if (this.active.size >= this.config.maxTurns || this.active.has(channelId)) return null;
    let bots: BotConfig[];
    try {
      bots = readBots(this.config.dataDir);
    } catch (err) {
      if (err instanceof BotsUnreadable) return null;
      throw err;
    }
    const bot = bots.find((b) => b.name === botName);
    if (bot === undefined || bot.paused || bot.kind === null) return null;
    if (!this.store.startTurn(messageId)) return null;
    this.store.setMessageStatus(messageId, 'delivered');
    return bot;
  }

  // The turn taken at once runs as soon as the answer to the phone is written.
  runTaken(messageId: string, channelId: string, bot: BotConfig, arrival: number): void {
    this.arrived(messageId, arrival);
    this.active.add(channelId);
    const turn: TurnRow = { message_id: messageId, channel_id: channelId, bot: bot.name, started: 1, attempts: 1 };
    process.nextTick(() => this.launch(turn, bot, true));
  }

  kick(): void {
    if (this.scheduled) return;
    this.scheduled = true;
    // A turn is not the request that queued it: its lines and failures name none.
    outsideRequest(() =>
      setImmediate(() => {
        this.scheduled = false;
        this.startWaiting();
      }),
    );
  }

  // The data directory was made again: the watch went with the old one.
  dataDirBack(): void {
    if (restoreBotsFile(this.config.dataDir)) log('bots.json réécrit avec les bots lus en dernier');
    this.watchBots();
    this.kick();
  }

  // Edits of bots.json (a bot unpaused, a new one) are seen at once, without polling.
  private watchBots(): void {
    botsWatched(this.botsWatch.start());
  }

  private botsEdited(): void {
    botsEdited();
    this.store.forgetAnswers();
    this.kick();
    this.botsChanged();
  }

  private startWaiting(): void {
    if (this.active.size >= this.config.maxTurns) return;
    let bots: BotConfig[];
    try {
      bots = readBots(this.config.dataDir);
    } catch (err) {
      // A file being edited by hand: its turns wait until it reads again.
      if (err instanceof BotsUnreadable) return;
      throw err;
    }
    if (!this.botsWatch.watching) this.watchBots();
    for (const turn of this.store.nextTurns()) {
      if (this.active.size >= this.config.maxTurns) break;
      if (this.active.has(turn.channel_id)) continue;
      const bot = bots.find((b) => b.name === turn.bot);
      if (bot !== undefined && bot.paused) continue;
      this.active.add(turn.channel_id);
      this.launch(turn, bot, false);
    }
  }

  // With its channel marked active; takenWithMessage: started in the write that stored it.
  private launch(turn: TurnRow, bot: BotConfig | undefined, takenWithMessage: boolean): void {
    this.run(turn, bot, takenWithMessage)
      .catch((err: unknown) => log(`Tour interrompu (bot « ${turn.bot} ») : ${(err as Error).message}`))
      .finally(() => {
        this.active.delete(turn.channel_id);
        this.kick();
      });
  }

  private async run(turn: TurnRow, bot: BotConfig | undefined, takenWithMessage: boolean): Promise<void> {
    const taken = performance.now();
    const arrival = this.arrivals.get(turn.message_id) ?? taken;
    this.arrivals.delete(turn.message_id);
    const runnable = bot !== undefined && bot.kind !== null;
    // Without audio to look at first, the bot takes the message in the same transaction.
    const message = takenWithMessage ? this.store.turnMessage(turn.message_id) : this.store.write(() => {
      if (!this.store.startTurn(turn.message_id)) return undefined;
      const row = this.store.turnMessage(turn.message_id);
      if (row !== undefined && runnable && row.has_audio === 0) this.store.setMessageStatus(row.id, 'delivered');
      return row;
    });
    if (message === undefined) return;

    const marks: TurnMarks = { botStarted: 0, botAnswered: 0 };
    let answer: BotAnswer;
    if (bot === undefined) {
      answer = failure(`Le bot « ${turn.bot} » n’existe pas dans bots.json.`);
    } else if (bot.kind === null) {
      answer = failure(`Le bot « ${bot.name} » n’a pas de type dans bots.json : ajoutez « kind » (« echo », « command » ou « openai »).`);
    } else {
      const prepared = await this.prepare(turn, message, bot);
      if (prepared.ok) {
        const input = prepared.input;
        if (message.has_audio === 1) {
          this.store.write(() => {
            if (this.store.turn(turn.message_id) === undefined) return;
            if (input.text !== message.text) this.store.setTranscript(message.id, input.text);
            this.store.setMessageStatus(message.id, 'delivered');
          });
        }
        input.history = this.store.channelHistory(turn.channel_id, message.seq, 'history' in bot ? bot.history : 0);
        answer = await this.ask(bot, input, marks);
      } else {
        answer = failure(prepared.reason);
      }
    }
    const stored = this.store.write(() => this.finish(turn, message, answer));
    const done = performance.now();
    if (stored === null) return;
    if (!answer.ok) log(`Tour en échec (bot « ${turn.bot} ») : ${answer.reason}`);
    if (this.config.turnTimings && marks.botStarted > 0) {
      log(`Tour de « ${turn.bot} » : ${(marks.botStarted - arrival).toFixed(3)} ms avant le bot, ${(done - marks.botAnswered).toFixed(3)} ms après`);
    }
    this.alert(message, stored);
  }

  // The text the bot sees: the message's own, and what the transcriber heard in its audio.
  private async prepare(turn: TurnRow, message: TurnMessageRow, bot: BotConfig): Promise<Prepared> {
    const channel = { id: turn.channel_id, name: this.store.channelById(turn.channel_id)?.name ?? turn.bot };
    const input: TurnInput = { text: message.text, channel, history: [], audioPath: null };
    if (message.has_audio !== 1) return { ok: true, input };
    const head = readAudioHead(this.config.dataDir, message.id);
    if (head === null) return { ok: false, reason: 'L’enregistrement audio de ce message a disparu.' };
    if (sniffAudio(head) === null) return { ok: false, reason: 'L’enregistrement n’est ni du WAV ni de l’Ogg Opus : il n’a pas été traité.' };
    const file = audioPath(this.config.dataDir, message.id);
    input.audioPath = file;
    const setting = this.transcriberSetting;
    if (setting.kind === 'invalid') return { ok: false, reason: `${setting.reason}.` };
    if (this.transcribes && message.status === TRANSCRIBING) {
      const heard = await this.heard(file, (line) => this.showProgress(message.id, line));
      if (!heard.ok) return heard;
      input.text = [message.text, heard.text].filter((t) => t !== '').join('\n');
      if (input.text === '') return { ok: false, reason: 'Le transcripteur n’a reconnu aucune parole dans l’enregistrement.' };
    } else if (!this.transcribes && bot.kind === 'openai') {
      return { ok: false, reason: `Aucun transcripteur n’est configuré (PARVOX_TRANSCRIBER) : le bot « ${bot.name} » ne peut pas écouter l’enregistrement.` };
    }
    return { ok: true, input };
  }

  // Progress is not stored: phones following the message are told of each new line.
  private showProgress(id: string, line: string | null): void {
    if (setMessageProgress(id, line)) this.store.touched(id);
  }

  private ask(bot: BotConfig, input: TurnInput, marks: TurnMarks): Promise<BotAnswer> {
    switch (bot.kind) {
      case 'echo':
        return Promise.resolve({ ok: true, text: echoText(input.text) });
      case 'command':
        return commandBot().then(({ runCommandBot }) => runCommandBot(bot, input, marks));
      case 'openai':
        return openAiBot().then(({ runOpenAiBot }) => runOpenAiBot(bot, input, marks));
      default:
        return Promise.resolve(failure(`Le bot « ${bot.name} » n’a pas de type.`));
    }
  }

  // Inside a write: the answer (or the reason) is stored and the turn ends in one transaction.
  // A turn already gone (its message pruned) stores nothing.
  private finish(turn: TurnRow, message: TurnMessageRow, answer: BotAnswer): { id: string; text: string } | null {
    if (!this.store.deleteTurn(turn.message_id)) return null;
    const text = answer.ok ? capReply(answer.text) : answer.reason;
    const status = answer.ok ? 'delivered' : 'failed';
    if (answer.ok) this.store.setMessageStatus(message.id, status);
    else this.store.failMessage(message.id, answer.reason);
    const reply = agentMessage(message, this.store.newMessageId(), text, status);
    this.store.insertMessage(reply);
    const pruned = this.store.pruneMessages(message.channel_id, message.device_id, MESSAGES_KEPT_PER_SENDER, PRUNE_BATCH);
    if (pruned.length > 0) setImmediate(() => removeAudio(this.config.dataDir, pruned));
    return { id: reply.id, text };
  }

  // The reply's alerts to the device that wrote the message: through the relay when it has a
  // push registration, and to its browsers' Web Push subscriptions. A muted device gets none.
  alert(message: { channel_id: string | null; device_id: string | null }, { id, text }: { id: string; text: string }): void {
    if (message.device_id === null) return;
    const deviceId = message.device_id;
    const target = this.config.pushUrl === null ? undefined : this.store.pushTarget(deviceId);
    if (target === undefined && this.webPush === null) return;
    const mute = this.store.deviceMute(deviceId);
    if (mute === undefined || isMuted(mute, Date.now())) return;
    const channelId = message.channel_id;
    const title = channelId === null ? '' : this.store.channelById(channelId)?.name ?? '';
    const body = [...text].length > ALERT_TEXT_CHARS ? `${[...text].slice(0, ALERT_TEXT_CHARS - 1).join('')}…` : text;
    const alert = { title, body, messageId: id, channelId };
    this.webPush?.alert(deviceId, alert);
    if (target === undefined) return;
    const relayUrl = this.config.pushUrl!;
    void pushRelay().then(({ seal, sendAlert }) => {
      let payload: string;
      try {
        payload = seal(alert, target.push_key);
      } catch {
        log('Alerte de push impossible : clé de push inutilisable');
        return;
      }
      sendAlert(relayUrl, { registrationId: target.registration_id, credential: target.secret_hash, payload });
    });
  }
}
