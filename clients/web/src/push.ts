import type { DeviceApi } from './api.ts';

// Notifications when no page is open: the browser's Push API with the server's VAPID key.
export function pushSupported(): boolean {
  return 'serviceWorker' in navigator && 'PushManager' in window && 'Notification' in window;
}

export function base64UrlToBytes(text: string): Uint8Array<ArrayBuffer> {
  const padded = text.replace(/-/g, '+').replace(/_/g, '/') + '='.repeat((4 - (text.length % 4)) % 4);
  const binary = atob(padded);
  const out = new Uint8Array(new ArrayBuffer(binary.length));
  for (let i = 0; i < binary.length; i++) out[i] = binary.charCodeAt(i);
  return out;
}

export async function enableNotifications(api: DeviceApi): Promise<string> {
  if (!pushSupported()) return 'Ce navigateur ne reçoit pas de notifications ici (sur iPhone : ajoutez l’app à l’écran d’accueil).';
  const permission = await Notification.requestPermission();
  if (permission !== 'granted') return 'Notifications refusées : autorisez-les pour ce site dans le navigateur.';
  const { publicKey } = await api.webPushKey();
  const registration = await navigator.serviceWorker.ready;
  const key = base64UrlToBytes(publicKey);
  let subscription = await registration.pushManager.getSubscription();
  // A subscription made with another server key cannot be reused.
  if (subscription !== null && subscription.options.applicationServerKey !== null) {
    const old = new Uint8Array(subscription.options.applicationServerKey);
    if (old.length !== key.length || old.some((b, i) => b !== key[i])) {
      await subscription.unsubscribe();
      subscription = null;
    }
  }
  subscription ??= await registration.pushManager.subscribe({ userVisibleOnly: true, applicationServerKey: key });
  await api.putSubscription(subscription.toJSON());
  return 'Notifications activées.';
}
