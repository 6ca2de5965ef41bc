import { ApiError, DeviceApi, type Channel, type Message, type MuteState } from './api.ts';
import { deviceName } from './device-name.ts';
import { LiveStream } from './live.ts';
import { MessagesView } from './messages-view.ts';
import { enableNotifications, pushSupported } from './push.ts';
import { MIN_SECONDS, Recording, RecorderError, TOO_SHORT, type Note } from './recorder.ts';
import { Speaker } from './speech.ts';
import { LocalState } from './store.ts';
import { TalkButton } from './talk-button.ts';

const $ = <T extends HTMLElement>(id: string) => document.getElementById(id) as T;

const REVOKED = 'Cet appareil n’est plus autorisé : il a été révoqué depuis la base ou son jeton a expiré. Appairez-le de nouveau.';
const OFFLINE = 'Hors ligne : les messages reviendront avec la connexion.';

export class App {
  private readonly state = new LocalState(localStorage);
  private api = new DeviceApi(this.state.token);
  private live: LiveStream | null = null;
  private readonly speaker = new Speaker();
  private readonly messages = new Map<string, Message>();
  // Agent replies that were there before this page saw them arrive are never read aloud.
  private readonly known = new Set<string>();
  private readonly spoken = new Set<string>();
  private channels: Channel[] = [];
  private mute: MuteState = { muted: false };
  private muteTimer: ReturnType<typeof setTimeout> | null = null;
  private recording: Recording | null = null;
  private opening: Promise<void> | null = null;
  private released = false;
  private failedNote: Note | null = null;
  private readonly talk: TalkButton;
  private readonly view: MessagesView;
  private connected = false;
  private primed = false;

  constructor() {
    this.talk = new TalkButton($<HTMLButtonElement>('talk'), {
      start: () => void this.startRecording(),
      stop: () => void this.stopRecording(),
      cancel: () => this.cancelRecording('Note annulée.'),
      level: () => this.recording?.level() ?? 0,
    });
    this.view = new MessagesView($('messages'), $<HTMLButtonElement>('jump'), {
      author: (m) => this.state.nameFor(m.channel_id),
      replay: (m) => this.speaker.speak(m.text),
      retry: (m) => void this.retry(m),
    });
    this.speaker.onSpeaking = (speaking) => {
      if (this.talk.phase === 'idle' || this.talk.phase === 'speaking') this.talk.phase = speaking ? 'speaking' : 'idle';
    };
    this.wire();
    if (this.state.token === null) this.showPairing(null);
    else this.showConversation();
  }

  private wire(): void {
    $<HTMLInputElement>('device-name').value = deviceName(navigator.userAgent, navigator.maxTouchPoints);
    $<HTMLFormElement>('pair-form').addEventListener('submit', (e) => {
      e.preventDefault();
      void this.pair();
    });
    $<HTMLInputElement>('code').addEventListener('input', (e) => {
      const input = e.target as HTMLInputElement;
      input.value = input.value.toUpperCase().replace(/\s+/g, '');
    });
    $<HTMLSelectElement>('channel').addEventListener('change', (e) => {
      this.state.select((e.target as HTMLSelectElement).value);
      this.talk.agentName = this.state.agentName;
      this.render(true);
    });
    $<HTMLFormElement>('composer').addEventListener('submit', (e) => {
      e.preventDefault();
      void this.sendText();
    });
    $<HTMLTextAreaElement>('text').addEventListener('keydown', (e) => {
      if (e.key === 'Enter' && !e.shiftKey && !e.isComposing) {
        e.preventDefault();
        void this.sendText();
      }
    });
    for (const button of document.querySelectorAll<HTMLButtonElement>('#mode button')) {
      button.addEventListener('click', () => this.setLocked(button.dataset.locked === 'true'));
    }
    this.setLocked(this.state.locked);
    $<HTMLButtonElement>('mute').addEventListener('click', () => {
      const menu = $('mute-menu');
      menu.hidden = !menu.hidden;
      $('mute').setAttribute('aria-expanded', String(!menu.hidden));
    });
    for (const item of document.querySelectorAll<HTMLButtonElement>('#mute-menu button')) {
      item.addEventListener('click', () => {
        $('mute-menu').hidden = true;
        $('mute').setAttribute('aria-expanded', 'false');
        const minutes = Number(item.dataset.minutes);
        void this.setMuted(minutes > 0, minutes > 0 ? minutes : undefined);
      });
    }
    $<HTMLButtonElement>('notify').hidden = !pushSupported();
    $<HTMLButtonElement>('notify').addEventListener('click', () => void this.notifications());
    $<HTMLButtonElement>('resend').addEventListener('click', () => void this.resendNote());
    window.addEventListener('online', () => this.live?.nudge());
    window.addEventListener('offline', () => this.setConnected(false));
    document.addEventListener('visibilitychange', () => {
      if (document.visibilityState === 'visible') this.live?.nudge();
    });
  }

  // ---- pairing

  private showPairing(notice: string | null): void {
    document.body.dataset.screen = 'pair';
    $('pair-notice').textContent = notice ?? '';
    $('pair-notice').hidden = notice === null;
    $('pair-error').textContent = '';
    $<HTMLInputElement>('code').focus();
  }

  private async pair(): Promise<void> {
    const code = $<HTMLInputElement>('code').value.trim();
    const name = $<HTMLInputElement>('device-name').value.trim() || deviceName(navigator.userAgent);
    const error = $('pair-error');
    if (!/^[A-Za-z0-9]{6}$/.test(code)) {
      error.textContent = 'Le code compte 6 caractères : lisez-le sous le QR code de la base.';
      return;
    }
    error.textContent = '';
    const button = $<HTMLButtonElement>('pair-button');
    button.disabled = true;
    try {
      const paired = await new DeviceApi(null).pair(code, name);
      this.state.forget();
      this.state.token = paired.token;
      if (paired.agentName) this.state.agentName = paired.agentName;
      $<HTMLInputElement>('code').value = '';
      this.showConversation();
    } catch (err) {
      error.textContent = (err as Error).message;
    } finally {
      button.disabled = false;
    }
  }

  // A 401 anywhere: the token is dropped with everything learnt under it.
  private unauthorized(message: string): void {
    if (document.body.dataset.screen === 'pair') return;
    this.live?.stop();
    this.live = null;
    this.cancelRecording(null);
    this.speaker.stop();
    this.state.forget();
    this.messages.clear();
    this.known.clear();
    this.channels = [];
    this.primed = false;
    this.view.show([], true);
    this.showPairing(`${message} ${REVOKED}`);
  }

  // ---- conversation

  private showConversation(): void {
    document.body.dataset.screen = 'talk';
    this.api = new DeviceApi(this.state.token);
    this.api.onUnauthorized = (message) => this.unauthorized(message);
    this.talk.agentName = this.state.agentName;
    this.channels = this.state.channels;
    this.renderChannels();
    this.live = new LiveStream(this.api, {
      onEvent: (e) => this.onEvent(e.event, e.data),
      onOpen: () => void this.catchUp(),
      onState: (connected) => this.setConnected(connected),
    });
    this.live.start();
  }

  private setConnected(connected: boolean): void {
    this.connected = connected && navigator.onLine !== false;
    const banner = $('banner');
    banner.hidden = this.connected;
    banner.textContent = this.connected ? '' : navigator.onLine === false ? OFFLINE : 'Reconnexion au serveur…';
    document.body.classList.toggle('offline', !this.connected);
  }

  // Each (re)opening of the stream: whatever changed while away, in one go.
  private async catchUp(): Promise<void> {
    try {
      const [channels, messages, me] = await Promise.all([this.api.channels(), this.api.messages(), this.api.me()]);
      this.applyChannels(channels);
      this.applyMute(me);
      for (const m of messages) this.merge(m, !this.primed);
      this.primed = true;
      this.render(false);
      void this.api.seen().catch(() => {});
    } catch (err) {
      if (!(err instanceof ApiError && err.status === 401)) this.flash((err as Error).message);
    }
  }

  private onEvent(name: string, data: string): void {
    if (name === 'message') {
      try {
        this.merge(JSON.parse(data) as Message, false);
      } catch {
        return;
      }
      this.render(false);
    } else if (name === 'channels') {
      void this.api.channels().then((c) => this.applyChannels(c), () => {});
    }
  }

  private merge(m: Message, history: boolean): void {
    const fresh = !this.messages.has(m.id);
    this.messages.set(m.id, m);
    if (history) this.known.add(m.id);
    if (fresh && !history && m.direction !== 'to_ulmarin') this.known.add(m.id);
    // A reply is read once, when it is complete (a streamed one grows first).
    const readable = m.direction === 'to_ulmarin' && m.status === 'delivered' && m.text !== '';
    if (readable && !this.known.has(m.id) && !this.spoken.has(m.id)) {
      this.spoken.add(m.id);
      if (!this.isMuted() && this.recording === null && this.opening === null) this.speaker.speak(m.text);
    }
  }

  private applyChannels(list: Channel[]): void {
    this.state.saveChannels(list);
    this.channels = list;
    this.talk.agentName = this.state.agentName;
    this.renderChannels();
    this.render(false);
  }

  private renderChannels(): void {
    const select = $<HTMLSelectElement>('channel');
    const current = this.state.current;
    select.replaceChildren(
      ...this.channels.map((c) => {
        const option = document.createElement('option');
        option.value = c.id;
        option.textContent = c.name;
        option.selected = c.id === current?.id;
        return option;
      }),
    );
    select.disabled = this.channels.length === 0;
    $('no-channel').hidden = this.channels.length > 0 || !this.primed;
  }

  private visible(): Message[] {
    const current = this.state.current;
    return [...this.messages.values()]
      .filter((m) => current === null || m.channel_id === undefined || m.channel_id === current.id)
      .sort((a, b) => (a.created_at < b.created_at ? -1 : a.created_at > b.created_at ? 1 : 0));
  }

  private render(reset: boolean): void {
    this.view.show(this.visible(), reset);
  }

  private flash(text: string): void {
    $('error').textContent = text;
  }

  private async sendText(): Promise<void> {
    const input = $<HTMLTextAreaElement>('text');
    const text = input.value.trim();
    if (text === '') return;
    this.flash('');
    try {
      const sent = await this.api.sendText(text, this.state.current?.id);
      // Cleared only once the server has it: a failed send keeps every word.
      if (input.value.trim() === text) input.value = '';
      this.merge(sent, false);
      this.render(true);
    } catch (err) {
      this.flash((err as Error).message);
    }
  }

  private async retry(m: Message): Promise<void> {
    this.flash('');
    try {
      this.merge(await this.api.retry(m.id), false);
      this.render(false);
    } catch (err) {
      // A server without the route answers its generic 404, not « Message introuvable. ».
      const unsupported = err instanceof ApiError && (err.status === 405 || (err.status === 404 && err.message === 'Ressource introuvable.'));
      this.flash(unsupported ? 'Ce serveur ne sait pas encore relancer un message.' : (err as Error).message);
    }
  }

  // ---- mute

  private isMuted(): boolean {
    if (!this.mute.muted) return false;
    return this.mute.mutedUntil === undefined || Date.parse(this.mute.mutedUntil) > Date.now();
  }

  private applyMute(state: MuteState): void {
    this.mute = state;
    if (this.muteTimer !== null) clearTimeout(this.muteTimer);
    this.muteTimer = null;
    const until = state.mutedUntil === undefined ? NaN : Date.parse(state.mutedUntil);
    if (state.muted && !Number.isNaN(until)) {
      // The end of a mute is known ahead: one timer, no asking.
      this.muteTimer = setTimeout(() => this.applyMute({ muted: false }), Math.max(0, Math.min(until - Date.now(), 2 ** 31 - 1)));
    }
    const muted = this.isMuted();
    const button = $('mute');
    button.classList.toggle('on', muted);
    button.setAttribute('aria-pressed', String(muted));
    const label = $('mute-label');
    label.textContent = !muted
      ? 'Sourdine'
      : Number.isNaN(until)
        ? 'Sourdine ✓'
        : `Sourdine jusqu’à ${new Date(until).toLocaleTimeString('fr-FR', { hour: '2-digit', minute: '2-digit' })}`;
    if (muted) this.speaker.stop();
  }

  private async setMuted(muted: boolean, minutes?: number): Promise<void> {
    try {
      this.applyMute(await this.api.setMuted(muted, minutes));
    } catch (err) {
      this.flash((err as Error).message);
    }
  }

  private async notifications(): Promise<void> {
    try {
      this.flash(await enableNotifications(this.api));
    } catch (err) {
      const status = err instanceof ApiError ? err.status : -1;
      this.flash(status === 404 && (err as Error).message === 'Ressource introuvable.' ? 'Ce serveur n’envoie pas encore de notifications.' : (err as Error).message || 'Abonnement aux notifications impossible.');
    }
  }

  // ---- push to talk

  private setLocked(locked: boolean): void {
    this.state.locked = locked;
    this.talk.locked = locked;
    for (const button of document.querySelectorAll<HTMLButtonElement>('#mode button')) {
      button.setAttribute('aria-pressed', String((button.dataset.locked === 'true') === locked));
    }
    this.talk.update();
  }

  private async startRecording(): Promise<void> {
    if (this.recording !== null || this.opening !== null) return;
    // A new note cuts the reading off.
    this.speaker.stop();
    this.flash('');
    this.released = false;
    this.talk.phase = 'recording';
    let limit: ReturnType<typeof setTimeout> | null = null;
    this.opening = (async () => {
      try {
        const recording = await Recording.open();
        this.recording = recording;
        limit = setTimeout(() => {
          if (this.recording === recording) {
            this.flash('Deux minutes au plus : la note part telle quelle.');
            void this.stopRecording();
          }
        }, recording.maxSeconds * 1000);
        recording.cancelTimer = () => limit !== null && clearTimeout(limit);
        this.talk.update();
      } catch (err) {
        this.talk.phase = 'idle';
        this.flash(err instanceof RecorderError ? err.message : 'Le micro n’a pas pu être ouvert. Le texte reste disponible.');
      }
    })();
    await this.opening;
    this.opening = null;
    if (this.released) {
      this.released = false;
      await this.stopRecording();
    }
  }

  private cancelRecording(message: string | null): void {
    if (this.opening !== null) {
      this.released = false;
      void this.opening.then(() => this.cancelRecording(message));
      return;
    }
    const recording = this.recording;
    this.recording = null;
    if (recording === null) return;
    recording.cancelTimer();
    recording.cancel();
    this.talk.phase = 'idle';
    if (message !== null) this.flash(message);
  }

  private async stopRecording(): Promise<void> {
    if (this.opening !== null) {
      this.released = true;
      return;
    }
    const recording = this.recording;
    if (recording === null) return;
    this.recording = null;
    recording.cancelTimer();
    this.talk.phase = 'busy';
    let note: Note;
    try {
      note = await recording.finish();
    } catch {
      this.talk.phase = 'idle';
      this.flash('La note n’a pas pu être enregistrée.');
      return;
    }
    if (note.seconds < MIN_SECONDS) {
      this.talk.phase = 'idle';
      this.flash(TOO_SHORT);
      return;
    }
    await this.sendNote(note);
  }

  private async sendNote(note: Note): Promise<void> {
    this.talk.phase = 'busy';
    try {
      const sent = await this.api.sendAudio(note.bytes, this.state.current?.id);
      this.failedNote = null;
      this.merge(sent, false);
      this.render(true);
    } catch (err) {
      // The note is kept: one tap sends it again.
      this.failedNote = note;
      this.flash((err as Error).message);
    } finally {
      $('resend').hidden = this.failedNote === null;
      this.talk.phase = 'idle';
    }
  }

  private async resendNote(): Promise<void> {
    if (this.failedNote !== null && this.talk.phase === 'idle') await this.sendNote(this.failedNote);
  }
}
