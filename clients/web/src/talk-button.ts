// The hold-to-talk disc: pointer and touch, hold or locked mode, the live level drawn, Esc and a
// swipe away cancel. It reports gestures; the page owns the recording and the phase.

export type Phase = 'idle' | 'recording' | 'speaking' | 'busy';

export interface TalkHandlers {
  start(): void;
  stop(): void;
  cancel(): void;
  level(): number;
}

// A finger that leaves the button this far (CSS pixels) gives the note up.
const SWIPE_CANCEL_PX = 90;

export class TalkButton {
  readonly element: HTMLButtonElement;
  private readonly canvas: HTMLCanvasElement;
  private readonly handlers: TalkHandlers;
  private phaseValue: Phase = 'idle';
  locked = false;
  agentName = 'Agent';
  private pointer: { id: number; x: number; y: number } | null = null;
  private frame = 0;
  private readonly reduceMotion = matchMedia('(prefers-reduced-motion: reduce)');

  constructor(element: HTMLButtonElement, handlers: TalkHandlers) {
    this.element = element;
    this.canvas = element.querySelector('canvas')!;
    this.handlers = handlers;
    element.addEventListener('pointerdown', (e) => this.down(e));
    element.addEventListener('pointermove', (e) => this.move(e));
    element.addEventListener('pointerup', (e) => this.up(e));
    element.addEventListener('pointercancel', (e) => this.lost(e));
    element.addEventListener('lostpointercapture', (e) => this.lost(e));
    element.addEventListener('contextmenu', (e) => e.preventDefault());
    // Keyboard and assistive tools: a press is a tap in either mode.
    element.addEventListener('click', (e) => {
      if (e.detail === 0) this.tap();
    });
    window.addEventListener('keydown', (e) => {
      if (e.key === 'Escape' && this.phaseValue === 'recording') {
        this.pointer = null;
        this.handlers.cancel();
      }
    });
    // Drawn again once it has a size: the screen it is on may be hidden at first.
    new ResizeObserver(() => this.update()).observe(this.canvas);
    this.update();
  }

  get phase(): Phase {
    return this.phaseValue;
  }

  set phase(value: Phase) {
    if (value === this.phaseValue) return;
    this.phaseValue = value;
    if (value !== 'recording') this.pointer = null;
    this.update();
  }

  label(): string {
    switch (this.phaseValue) {
      case 'idle':
        return this.locked ? 'Touchez pour parler' : 'Maintenez pour parler';
      case 'recording':
        return this.locked ? 'Enregistrement verrouillé, touchez pour envoyer' : 'Enregistrement, relâchez pour envoyer';
      case 'speaking':
        return `${this.agentName} parle`;
      case 'busy':
        return 'Envoi en cours';
    }
  }

  update(): void {
    this.element.dataset.phase = this.phaseValue;
    this.element.dataset.locked = String(this.locked);
    this.element.setAttribute('aria-label', this.label());
    this.element.disabled = this.phaseValue === 'busy';
    const hint = document.getElementById('talk-hint');
    if (hint) hint.textContent = this.label();
    if (this.frame === 0) this.frame = requestAnimationFrame(() => this.draw());
  }

  private tap(): void {
    if (this.phaseValue === 'busy') return;
    if (this.phaseValue === 'recording') this.handlers.stop();
    else this.handlers.start();
  }

  private down(e: PointerEvent): void {
    if (e.button !== 0 || this.phaseValue === 'busy') return;
    e.preventDefault();
    this.element.setPointerCapture(e.pointerId);
    this.pointer = { id: e.pointerId, x: e.clientX, y: e.clientY };
    if (!this.locked) this.handlers.start();
  }

  private move(e: PointerEvent): void {
    if (this.pointer === null || e.pointerId !== this.pointer.id) return;
    const away = Math.hypot(e.clientX - this.pointer.x, e.clientY - this.pointer.y);
    if (away > SWIPE_CANCEL_PX) {
      this.pointer = null;
      if (!this.locked && this.phaseValue === 'recording') this.handlers.cancel();
    }
  }

  private up(e: PointerEvent): void {
    if (this.pointer === null || e.pointerId !== this.pointer.id) return;
    this.pointer = null;
    if (this.locked) this.tap();
    else this.handlers.stop();
  }

  // The browser took the gesture (a scroll, a call): a held note is given up.
  private lost(e: PointerEvent): void {
    if (this.pointer === null || e.pointerId !== this.pointer.id) return;
    this.pointer = null;
    if (!this.locked) this.handlers.cancel();
  }

  private draw(): void {
    this.frame = 0;
    const ratio = window.devicePixelRatio || 1;
    const side = Math.round(this.canvas.clientWidth * ratio);
    if (side === 0) return;
    if (this.canvas.width !== side || this.canvas.height !== side) {
      this.canvas.width = side;
      this.canvas.height = side;
    }
    const g = this.canvas.getContext('2d')!;
    const style = getComputedStyle(this.element);
    const colour = this.phaseValue === 'busy' ? style.getPropertyValue('--gray') : this.phaseValue === 'idle' ? style.getPropertyValue('--ink') : style.getPropertyValue('--live');
    const t = performance.now() / 1000;
    const still = this.reduceMotion.matches;
    const level = this.phaseValue === 'recording' ? Math.max(0, Math.min(1, this.handlers.level() || 0)) : 0;
    const breath = this.phaseValue === 'idle' && !still ? 1 + 0.03 * Math.sin(2 * t) : 1;
    // Room around the disc for the rings, which grow to 1.8 times its size.
    const core = side * 0.5;
    const c = side / 2;
    g.clearRect(0, 0, side, side);
    if (this.phaseValue === 'recording' || this.phaseValue === 'speaking') {
      const speed = this.phaseValue === 'recording' ? 0.9 : 0.6;
      for (let i = 0; i < 3; i++) {
        const p = still ? i / 3 : (i / 3 + t * speed) % 1;
        g.globalAlpha = (0.5 + 0.5 * level) * (1 - p);
        g.strokeStyle = colour;
        g.lineWidth = 2 * ratio;
        g.beginPath();
        g.arc(c, c, (core / 2) * (1 + p * (0.45 + 0.35 * level)), 0, Math.PI * 2);
        g.stroke();
      }
    }
    g.globalAlpha = 1;
    g.fillStyle = colour;
    g.beginPath();
    g.arc(c, c, (core / 2) * breath * (1 + 0.06 * level), 0, Math.PI * 2);
    g.fill();
    if (this.phaseValue === 'recording' && this.locked) {
      g.strokeStyle = colour;
      g.lineWidth = 5 * ratio;
      g.lineCap = 'round';
      const a = still ? 0 : (t * Math.PI) / 2;
      g.beginPath();
      g.arc(c, c, core * 0.56, a, a + Math.PI * 0.6);
      g.stroke();
    }
    // The level meter: a bar under the disc, for eyes that miss the rings.
    const meter = document.getElementById('level');
    if (meter) meter.style.setProperty('--level', String(level));
    const animate = !still && this.phaseValue !== 'busy' && document.visibilityState === 'visible';
    if (animate || this.phaseValue === 'recording') this.frame = requestAnimationFrame(() => this.draw());
  }
}
