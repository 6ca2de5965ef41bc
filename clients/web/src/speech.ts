import { chooseVoice } from './voice.ts';

// Replies read aloud with the browser's synthesizer, one at a time: a new text cuts the last.
export class Speaker {
  private voice: SpeechSynthesisVoice | null | undefined;
  readonly available = typeof speechSynthesis !== 'undefined';
  // The talk button shows the agent speaking while an utterance plays.
  onSpeaking: (speaking: boolean) => void = () => {};

  private pickVoice(): SpeechSynthesisVoice | null {
    // The list may arrive late (Chromium fills it asynchronously): choose once it has voices.
    if (this.voice === undefined || this.voice === null) {
      const voices = speechSynthesis.getVoices();
      if (voices.length > 0) this.voice = chooseVoice(voices);
    }
    return this.voice ?? null;
  }

  speak(text: string): void {
    if (!this.available || text.trim() === '') return;
    speechSynthesis.cancel();
    const utterance = new SpeechSynthesisUtterance(text);
    utterance.lang = 'fr-FR';
    const voice = this.pickVoice();
    if (voice !== null) utterance.voice = voice;
    utterance.onstart = () => this.onSpeaking(true);
    utterance.onend = () => this.onSpeaking(false);
    utterance.onerror = () => this.onSpeaking(false);
    speechSynthesis.speak(utterance);
  }

  stop(): void {
    if (this.available) speechSynthesis.cancel();
  }
}
