import { App } from './app.ts';

new App();
if ('serviceWorker' in navigator) {
  // The shell for offline use; the page works without it.
  void navigator.serviceWorker.register('/sw.js', { scope: '/' }).catch(() => {});
}
