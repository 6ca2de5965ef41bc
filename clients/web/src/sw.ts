// The service worker: the app's shell from its cache when the network is gone, notifications
// from pushes. API calls are never cached (their answers carry what the token gives access to),
// nor any request that carries a token.

declare const self: ServiceWorkerGlobalScope;
// Written in by the build: the shell's files and a name that changes with them.
declare const SHELL: { cache: string; files: string[] };

self.addEventListener('install', (event) => {
  event.waitUntil(
    (async () => {
      const cache = await caches.open(SHELL.cache);
      // Hashed files never change: the HTTP cache's copies, just loaded by the page, will do.
      await cache.addAll(SHELL.files);
      await self.skipWaiting();
    })(),
  );
});

self.addEventListener('activate', (event) => {
  event.waitUntil(
    (async () => {
      for (const name of await caches.keys()) if (name !== SHELL.cache) await caches.delete(name);
      await self.clients.claim();
    })(),
  );
});

function isApi(url: URL): boolean {
  return url.pathname === '/health' || /^\/(v1|internal)(\/|$)/.test(url.pathname);
}

self.addEventListener('fetch', (event) => {
  const request = event.request;
  const url = new URL(request.url);
  if (request.method !== 'GET' || url.origin !== self.location.origin || isApi(url) || request.headers.has('Authorization')) return;
  if (request.mode === 'navigate') {
    // The entry page fresh when the server answers, the cached shell when it does not.
    event.respondWith(
      fetch(request).catch(async () => (await caches.match('/', { cacheName: SHELL.cache })) ?? Response.error()),
    );
    return;
  }
  event.respondWith(
    (async () => (await caches.match(request, { cacheName: SHELL.cache })) ?? fetch(request))(),
  );
});

interface Alert {
  title?: string;
  body?: string;
  messageId?: string;
  channelId?: string;
}

self.addEventListener('push', (event) => {
  let alert: Alert = {};
  try {
    alert = (event.data?.json() ?? {}) as Alert;
  } catch {
    alert = { body: event.data?.text() ?? '' };
  }
  const icon = SHELL.files.find((f) => f.endsWith('icon-256.png'));
  event.waitUntil(
    self.registration.showNotification(alert.title || 'ParvoxLead', {
      body: alert.body ?? '',
      tag: alert.messageId,
      icon,
      data: { messageId: alert.messageId, channelId: alert.channelId },
    }),
  );
});

self.addEventListener('notificationclick', (event) => {
  event.notification.close();
  event.waitUntil(
    (async () => {
      const windows = await self.clients.matchAll({ type: 'window', includeUncontrolled: true });
      const open = windows.find((w) => new URL(w.url).origin === self.location.origin);
      if (open !== undefined) await open.focus();
      else await self.clients.openWindow('/');
    })(),
  );
});

// A module for the compiler, so `self` can be typed; the build drops this line (a classic worker).
export {};
