// The desktop host's bridge, as the page sees it. The host injects `window.__TULVAR__` into the
// documents it serves itself, and beside it the label of the window the document runs in
// (`window.__TULVAR_WINDOW__`); in a browser both are absent and the device features are off.

export interface DesktopBridge {
  invoke<T = unknown>(command: string, args?: Record<string, unknown>): Promise<T>;
  listen(event: string, handler: (payload: unknown) => void): () => void;
}

declare global {
  interface Window {
    __TULVAR__?: DesktopBridge;
    __TULVAR_WINDOW__?: string;
  }
}

export const MAIN_WINDOW = 'main';

export const BRIDGE_UNAVAILABLE = 'Native bridge unavailable (not running in the desktop app).';

function bridge(): DesktopBridge | undefined {
  return typeof window === 'undefined' ? undefined : window.__TULVAR__;
}

export function isDesktop(): boolean {
  return bridge() !== undefined;
}

/**
 * Whether this page is the process's main window. The main window owns the session (restore,
 * token refresh, sign-out) and everything that runs on the device store (activation, sync,
 * outbox); other host windows, such as the preview, borrow the session. A browser tab counts as
 * a main window.
 */
export function isMainWindow(): boolean {
  if (!isDesktop()) return true;
  return window.__TULVAR_WINDOW__ === MAIN_WINDOW;
}

export function invoke<T = unknown>(command: string, args: Record<string, unknown> = {}): Promise<T> {
  const b = bridge();
  if (!b) return Promise.reject(BRIDGE_UNAVAILABLE);
  return b.invoke<T>(command, args);
}

/** Subscribes to a host event; returns the unsubscribe function (a no-op outside the desktop). */
export function listen(event: string, handler: (payload: unknown) => void): () => void {
  const b = bridge();
  return b ? b.listen(event, handler) : () => {};
}
