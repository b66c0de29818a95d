// Registers the application-shell service worker once the window has loaded. Only pages served
// over http(s) get one: the desktop host serves the client from its own scheme, where service
// workers do not apply.

export function serviceWorkerAllowed(loc: Pick<Location, 'protocol'> = window.location): boolean {
  return 'serviceWorker' in navigator && (loc.protocol === 'http:' || loc.protocol === 'https:');
}

export function registerServiceWorker(): void {
  if (!import.meta.env.PROD || !serviceWorkerAllowed()) return;
  window.addEventListener('load', () => {
    navigator.serviceWorker.register('/sw.js', { scope: '/' }).catch((e: unknown) => {
      console.warn('Service worker registration failed', e);
    });
  });
}
