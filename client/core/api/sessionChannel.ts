// The windows of one host share one session. The main window is the only one that refreshes it;
// another window whose token has run out asks the main window to renew the session and then reads
// the new tokens from the keychain. When the main window's session ends, the others end theirs.
// The windows talk over a broadcast channel of the app's origin.
import { isDesktop, isMainWindow } from '@/core/desktop';

const CHANNEL = 'tulvar-session';
// Long enough for a refresh over a slow link; a window left waiting keeps its session.
const ANSWER_WITHIN_MS = 35_000;

/** How a renewal ended: new tokens are in the keychain, the session is over, or it could not be
 *  done now (server away); the last keeps the session. */
export type Renewal = 'renewed' | 'ended' | 'failed';

type Message =
  | { type: 'renew'; id: string; stale: string | null }
  | { type: 'renewal'; id: string; outcome: Renewal }
  | { type: 'signed-out' };

interface Handlers {
  /** Main window: renew the session that `stale` was the access token of. */
  renew(stale: string | null): Promise<Renewal>;
  /** Other windows: the main window's session has ended. */
  signedOut(): void;
}

let channel: BroadcastChannel | null = null;
let handlers: Handlers | null = null;
const waiting = new Map<string, (outcome: Renewal) => void>();

function open(): BroadcastChannel | null {
  if (channel || !isDesktop() || typeof BroadcastChannel === 'undefined') return channel;
  channel = new BroadcastChannel(CHANNEL);
  // Node's channel (unit tests) would otherwise keep the process alive.
  (channel as { unref?: () => void }).unref?.();
  channel.onmessage = (event: MessageEvent<Message>) => void receive(event.data);
  return channel;
}

async function receive(message: Message): Promise<void> {
  if (!message || typeof message !== 'object') return;
  if (message.type === 'renewal') {
    waiting.get(message.id)?.(message.outcome);
    waiting.delete(message.id);
  } else if (message.type === 'renew' && isMainWindow() && handlers) {
    let outcome: Renewal;
    try {
      outcome = await handlers.renew(message.stale);
    } catch {
      outcome = 'failed';
    }
    channel?.postMessage({ type: 'renewal', id: message.id, outcome } satisfies Message);
  } else if (message.type === 'signed-out' && !isMainWindow()) {
    handlers?.signedOut();
  }
}

/** Joins this window to the others of the host (desktop only; called once at boot). */
export function joinSessionChannel(h: Handlers): void {
  handlers = h;
  open();
}

/** A borrowing window: asks the main window to renew the session and waits for its answer. */
export function requestRenewal(stale: string | null): Promise<Renewal> {
  const ch = open();
  if (!ch) return Promise.resolve('failed');
  const id = `${Date.now().toString(36)}-${Math.random().toString(36).slice(2)}`;
  return new Promise((resolve) => {
    const timer = setTimeout(() => {
      waiting.delete(id);
      resolve('failed');
    }, ANSWER_WITHIN_MS);
    waiting.set(id, (outcome) => {
      clearTimeout(timer);
      resolve(outcome);
    });
    ch.postMessage({ type: 'renew', id, stale } satisfies Message);
  });
}

/** The main window: tells the other windows that the session has ended. */
export function announceSignOut(): void {
  if (isMainWindow()) open()?.postMessage({ type: 'signed-out' } satisfies Message);
}
