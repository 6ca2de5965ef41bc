import { HttpError } from './http.ts';
import type { Route } from './route.ts';
import type { Store } from './store.ts';
import { MAX_SUBSCRIPTIONS_PER_DEVICE, type WebPush } from './web-push.ts';
import { readEndpoint, readSubscription } from './web-push-subscription.ts';

// The web app's notifications: the key browsers subscribe with, and this device's subscriptions.
export function webPushRoutes({ store, webPush }: { store: Store; webPush: WebPush | null }): Route[] {
  const available = (): WebPush => {
    if (webPush === null) throw new HttpError(503, 'Les notifications web ne sont pas disponibles sur ce serveur (clé VAPID illisible, voir le journal).');
    return webPush;
  };
  return [
    {
      method: 'GET',
      path: '/v1/web-push/key',
      handle: () => ({ body: { publicKey: available().publicKey } }),
    },
    {
      method: 'PUT',
      path: '/v1/web-push/subscription',
      json: true,
      handle: ({ body, deviceId }) => {
        available();
        const subscription = readSubscription(body);
        store.write(() => store.putWebPushSubscription(deviceId, subscription, MAX_SUBSCRIPTIONS_PER_DEVICE));
        return { status: 204 };
      },
    },
    {
      method: 'DELETE',
      path: '/v1/web-push/subscription',
      json: true,
      // Unsubscribing what is already gone is done all the same.
      handle: ({ body, deviceId }) => {
        const endpoint = readEndpoint(body);
        store.write(() => store.deleteWebPushSubscription(deviceId, endpoint));
        return { status: 204 };
      },
    },
  ];
}
