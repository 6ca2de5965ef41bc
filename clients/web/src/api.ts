// The device API as the kit's client speaks it, from the page's own origin: the token in the
// Authorization header only, French messages for every failure.

export interface Message {
  id: string;
  direction: string;
  text: string;
  status: string;
  created_at: string;
  channel_id?: string;
  audio?: true;
  error?: string;
  waiting_for?: string;
  progress?: string;
}

export interface Channel {
  id: string;
  name: string;
}

export interface MuteState {
  muted: boolean;
  mutedUntil?: string;
  agentName?: string;
}

export interface Paired {
  deviceId: string;
  token: string;
  agentName?: string;
  macName?: string;
}

export const UNREACHABLE = 'Serveur injoignable. Êtes-vous connecté au tailnet ?';

export class ApiError extends Error {
  readonly status: number;
  constructor(message: string, status: number) {
    super(message);
    this.status = status;
  }
}

const TIMEOUT_MS = 30_000;

export function bytesToBase64(bytes: Uint8Array): string {
  let binary = '';
  for (let i = 0; i < bytes.length; i += 0x8000) binary += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(binary);
}

export class DeviceApi {
  readonly token: string | null;
  // Called on a 401 from any call: the token is no good any more.
  onUnauthorized: (message: string) => void = () => {};

  constructor(token: string | null) {
    this.token = token;
  }

  headers(json: boolean): Headers {
    const headers = new Headers();
    if (this.token !== null) headers.set('Authorization', `Bearer ${this.token}`);
    if (json) headers.set('Content-Type', 'application/json');
    return headers;
  }

  async call<T>(method: string, path: string, body?: object): Promise<T> {
    let res: Response;
    try {
      res = await fetch(path, {
        method,
        headers: this.headers(body !== undefined),
        body: body === undefined ? undefined : JSON.stringify(body),
        cache: 'no-store',
        credentials: 'omit',
        signal: AbortSignal.timeout(TIMEOUT_MS),
      });
    } catch {
      throw new ApiError(navigator.onLine === false ? 'Hors ligne : vérifiez la connexion.' : UNREACHABLE, 0);
    }
    const text = await res.text().catch(() => '');
    if (res.ok) {
      if (res.status === 204 || text === '') return undefined as T;
      return JSON.parse(text) as T;
    }
    let message = `Erreur du serveur (${res.status}).`;
    try {
      const parsed = JSON.parse(text) as { error?: { message?: unknown } };
      if (typeof parsed.error?.message === 'string') message = parsed.error.message;
    } catch {
      // not the server's JSON: a proxy's page
    }
    if (res.status === 401 && this.token !== null) this.onUnauthorized(message);
    throw new ApiError(message, res.status);
  }

  pair(code: string, name: string): Promise<Paired> {
    return this.call('POST', '/v1/pair', { code, name, platform: 'web' });
  }
  me(): Promise<MuteState> {
    return this.call('GET', '/v1/me');
  }
  setMuted(muted: boolean, minutes?: number): Promise<MuteState> {
    return this.call('POST', '/v1/mute', minutes === undefined ? { muted } : { muted, minutes });
  }
  seen(): Promise<void> {
    return this.call('POST', '/v1/seen', {});
  }
  async channels(): Promise<Channel[]> {
    return (await this.call<{ channels: Channel[] }>('GET', '/v1/channels')).channels;
  }
  async messages(): Promise<Message[]> {
    return (await this.call<{ messages: Message[] }>('GET', '/v1/messages')).messages;
  }
  sendText(text: string, channelId: string | undefined): Promise<Message> {
    return this.call('POST', '/v1/messages', channelId === undefined ? { text } : { text, channelId });
  }
  sendAudio(audio: Uint8Array, channelId: string | undefined): Promise<Message> {
    const audioBase64 = bytesToBase64(audio);
    return this.call('POST', '/v1/messages', channelId === undefined ? { audioBase64 } : { audioBase64, channelId });
  }
  retry(id: string): Promise<Message> {
    return this.call('POST', `/v1/messages/${encodeURIComponent(id)}/retry`, {});
  }
  webPushKey(): Promise<{ publicKey: string }> {
    return this.call('GET', '/v1/web-push/key');
  }
  putSubscription(subscription: PushSubscriptionJSON): Promise<void> {
    return this.call('PUT', '/v1/web-push/subscription', subscription);
  }
}
