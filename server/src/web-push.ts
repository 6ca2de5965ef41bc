import { log } from './log.ts';
import { onDemand } from './on-demand.ts';
import type { Store, WebPushSubscriptionRow } from './store.ts';
import type { VapidKeys } from './vapid.ts';

export interface WebPushAlert {
  title: string;
  body: string;
  messageId: string;
  channelId: string | null;
}

// A browser keeps one subscription per origin; a few more cover a subscription renewed while
// the old one was never removed. Past this, a device's oldest go.
export const MAX_SUBSCRIPTIONS_PER_DEVICE = 5;
const TIMEOUT_MS = 30_000;
// A push service that hangs must not pile up requests: past this many in flight, alerts are dropped.
const MAX_IN_FLIGHT = 16;
// A reply is still worth an alert a day later; after that the phone shows it when opened.
const TTL_SECONDS = 24 * 60 * 60;
// Push services take one 4096-byte record: 86 bytes of header (salt, record size, the sender's
// key), the 16-byte tag and the padding delimiter leave this much for the JSON.
export const MAX_PAYLOAD_BYTES = 4096 - 86 - 16 - 1;

// Loaded at the first alert: most servers never send one, and it would lengthen every start.
const loadLibrary = onDemand(() => import('web-push').then((m) => m.default));

// The longest start of text (with an ellipsis when cut) that still fits.
function shorten(text: string, fits: (candidate: string) => boolean): string {
  if (fits(text)) return text;
  const chars = [...text];
  let low = 0;
  let high = chars.length - 1;
  while (low < high) {
    const mid = Math.ceil((low + high) / 2);
    if (fits(`${chars.slice(0, mid).join('')}…`)) low = mid;
    else high = mid - 1;
  }
  return `${chars.slice(0, low).join('')}…`;
}

// Characters of up to four bytes in UTF-8 can make 1 000 of them too long for one record.
export function webPushPayload(alert: WebPushAlert): string {
  const encode = (a: WebPushAlert) => JSON.stringify(a);
  const fits = (a: WebPushAlert) => Buffer.byteLength(encode(a)) <= MAX_PAYLOAD_BYTES;
  let { title } = alert;
  if (!fits({ ...alert, title, body: '' })) title = shorten(title, (t) => fits({ ...alert, title: t, body: '' }));
  const body = shorten(alert.body, (b) => fits({ ...alert, title, body: b }));
  return encode({ ...alert, title, body });
}

// Only the host is ever logged: the endpoint's path is the subscription's secret.
function hostOf(endpoint: string): string {
  try {
    return new URL(endpoint).host;
  } catch {
    return '?';
  }
}

// Encrypted alerts (aes128gcm) signed with the server's VAPID key, one attempt each, never
// awaited by the turn. A subscription the push service says is gone (404, 410) is erased.
export class WebPush {
  readonly publicKey: string;
  private readonly store: Store;
  private readonly keys: VapidKeys;
  private readonly subject: string;
  private readonly pageOpen: (deviceId: string) => boolean;
  private inFlight = 0;

  constructor({ store, keys, subject, pageOpen }: { store: Store; keys: VapidKeys; subject: string; pageOpen: (deviceId: string) => boolean }) {
    this.store = store;
    this.keys = keys;
    this.subject = subject;
    this.pageOpen = pageOpen;
    this.publicKey = keys.publicKey;
  }

  // A page of the device that is open hears the reply through its event stream already.
  alert(deviceId: string, alert: WebPushAlert): void {
    const subscriptions = this.store.webPushSubscriptions(deviceId);
    if (subscriptions.length === 0 || this.pageOpen(deviceId)) return;
    const payload = webPushPayload(alert);
    for (const subscription of subscriptions) {
      if (this.inFlight >= MAX_IN_FLIGHT) {
        log('Alerte Web Push abandonnée : le service de push ne suit pas');
        continue;
      }
      this.inFlight++;
      this.send(deviceId, subscription, payload).finally(() => this.inFlight--);
    }
  }

  private async send(deviceId: string, subscription: WebPushSubscriptionRow, payload: string): Promise<void> {
    const { endpoint, p256dh, auth } = subscription;
    let webpush: typeof import('web-push') | null = null;
    try {
      webpush = await loadLibrary();
      await webpush.sendNotification({ endpoint, keys: { p256dh, auth } }, payload, {
        vapidDetails: { subject: this.subject, publicKey: this.keys.publicKey, privateKey: this.keys.privateKey },
        contentEncoding: 'aes128gcm',
        TTL: TTL_SECONDS,
        timeout: TIMEOUT_MS,
      });
    } catch (err) {
      const status = webpush !== null && err instanceof webpush.WebPushError ? err.statusCode : null;
      if (status === 404 || status === 410) {
        this.forget(deviceId, endpoint);
        return;
      }
      if (status !== null) log(`Alerte Web Push refusée par ${hostOf(endpoint)} (HTTP ${status})`);
      else log(`Alerte Web Push non remise (${hostOf(endpoint)}) : ${(err as NodeJS.ErrnoException).code ?? (err as Error).message}`);
    }
  }

  private forget(deviceId: string, endpoint: string): void {
    try {
      if (this.store.write(() => this.store.deleteWebPushSubscription(deviceId, endpoint))) {
        log(`Abonnement Web Push expiré effacé (appareil ${deviceId})`);
      }
    } catch (err) {
      log(`Abonnement Web Push expiré non effacé : ${(err as Error).message}`);
    }
  }
}
