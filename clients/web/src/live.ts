import type { DeviceApi } from './api.ts';
import { backoffMs, SseParser, type ServerEvent } from './sse.ts';

// The device's event stream, kept open: read with fetch so the token stays in a header, opened
// again with back-off when it drops, and each (re)opening reported so the page catches up.
export class LiveStream {
  private readonly api: DeviceApi;
  private readonly onEvent: (e: ServerEvent) => void;
  private readonly onOpen: () => void;
  private readonly onState: (connected: boolean) => void;
  private controller: AbortController | null = null;
  private timer: ReturnType<typeof setTimeout> | null = null;
  private attempt = 0;
  private stopped = false;

  constructor(api: DeviceApi, handlers: { onEvent: (e: ServerEvent) => void; onOpen: () => void; onState: (connected: boolean) => void }) {
    this.api = api;
    this.onEvent = handlers.onEvent;
    this.onOpen = handlers.onOpen;
    this.onState = handlers.onState;
  }

  start(): void {
    this.stopped = false;
    if (this.controller === null && this.timer === null) void this.run();
  }

  // Back in view or back online: no need to wait out the back-off.
  nudge(): void {
    if (this.stopped || this.controller !== null) return;
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
    this.attempt = 0;
    void this.run();
  }

  stop(): void {
    this.stopped = true;
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
    this.controller?.abort();
    this.controller = null;
  }

  private async run(): Promise<void> {
    const controller = new AbortController();
    this.controller = controller;
    let opened = false;
    try {
      const res = await fetch('/v1/events', { headers: this.api.headers(false), cache: 'no-store', credentials: 'omit', signal: controller.signal });
      if (res.status === 401) {
        const text = await res.text().catch(() => '');
        let message = 'Cet appareil n’est plus autorisé.';
        try {
          message = (JSON.parse(text) as { error: { message: string } }).error.message;
        } catch {
          // keep the default
        }
        this.controller = null;
        this.api.onUnauthorized(message);
        return;
      }
      if (!res.ok || res.body === null) throw new Error(`status ${res.status}`);
      opened = true;
      this.attempt = 0;
      this.onState(true);
      this.onOpen();
      const parser = new SseParser();
      const reader = res.body.pipeThrough(new TextDecoderStream()).getReader();
      for (;;) {
        const { value, done } = await reader.read();
        if (done) break;
        for (const event of parser.push(value)) this.onEvent(event);
      }
    } catch {
      // dropped, refused or aborted: the same road below
    }
    if (this.controller === controller) this.controller = null;
    if (this.stopped) return;
    this.onState(false);
    // A stream that was up comes back at once; one that never opened waits its turn.
    const wait = opened ? 0 : backoffMs(this.attempt++);
    this.timer = setTimeout(() => {
      this.timer = null;
      void this.run();
    }, wait);
  }
}
