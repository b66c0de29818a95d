// Whether the ERP server can be reached, for the whole page. Failures of API calls and the health
// probe drive it; the connection overlay and the offline layer read it.
import { defineStore } from 'pinia';
import { computed, ref, watch } from 'vue';
import { healthUrl } from '@/core/config';
import { isDesktop } from '@/core/desktop';
import { pageNavigation } from './navigation';

export type ConnectionState = 'up' | 'offline' | 'outage' | 'maintenance' | 'stale';

const RETRY_PROBE_MS = 10_000;
const STORE_PROBE_MS = 30_000;
// A probe that hangs would block every later one.
const PROBE_TIMEOUT_MS = 10_000;
const STALE_COUNTDOWN_FROM = 5;

export const useConnectionStore = defineStore('connection', () => {
  const state = ref<ConnectionState>('up');
  const probing = ref(false);
  /** Seconds left before the reload while stale; null otherwise. */
  const reloadIn = ref<number | null>(null);

  const isDown = computed(() => state.value !== 'up');
  const isStale = computed(() => state.value === 'stale');
  const isOffline = computed(() => state.value === 'offline');
  const isUnreachable = computed(() => state.value === 'offline' || state.value === 'outage');

  function setState(next: ConnectionState): void {
    if (state.value === 'stale') return;
    if (state.value === 'maintenance' && next === 'outage') return;
    state.value = next;
  }
  function markUp(): void {
    state.value = 'up';
  }
  function markOffline(): void {
    if (state.value !== 'stale') state.value = 'offline';
  }
  function markStale(): void {
    state.value = 'stale';
  }

  let inFlight: Promise<void> | null = null;

  /** Asks the health endpoint directly (no token, no cache). Shares a probe already running. */
  function probeHealth(): Promise<void> {
    if (inFlight) return inFlight;
    probing.value = true;
    inFlight = (async () => {
      const abort = new AbortController();
      const timer = setTimeout(() => abort.abort(), PROBE_TIMEOUT_MS);
      try {
        const res = await fetch(healthUrl(), { cache: 'no-store', signal: abort.signal });
        if (res.status === 503) setState('maintenance');
        else if (res.status === 502 || res.status === 504) setState('outage');
        else markUp();
      } catch {
        setState('outage');
      } finally {
        clearTimeout(timer);
        probing.value = false;
        inFlight = null;
      }
    })();
    return inFlight;
  }

  // Retry probing while the server is away; a stale page instead counts down to a reload.
  let retryTimer: ReturnType<typeof setInterval> | null = null;
  let countdownTimer: ReturnType<typeof setInterval> | null = null;

  function stopRetrying(): void {
    if (retryTimer) clearInterval(retryTimer);
    retryTimer = null;
  }

  watch(
    state,
    (value) => {
      if (value === 'up' || value === 'stale') stopRetrying();
      else if (!retryTimer) retryTimer = setInterval(() => void probeHealth(), RETRY_PROBE_MS);

      // Once started, the countdown runs out even if a probe succeeds meanwhile: the page must reload.
      if (value === 'stale' && !countdownTimer) {
        reloadIn.value = STALE_COUNTDOWN_FROM;
        countdownTimer = setInterval(() => {
          reloadIn.value = (reloadIn.value ?? 1) - 1;
          if (reloadIn.value <= 0) {
            if (countdownTimer) clearInterval(countdownTimer);
            countdownTimer = null;
            pageNavigation.reload();
          }
        }, 1000);
      }
    },
    { flush: 'sync' },
  );

  // The desktop's on-device store keeps its own probe running while it is unlocked.
  let storeTimer: ReturnType<typeof setInterval> | null = null;

  function startStoreProbing(): void {
    stopStoreProbing();
    void probeHealth();
    storeTimer = setInterval(() => void probeHealth(), STORE_PROBE_MS);
  }
  function stopStoreProbing(): void {
    if (storeTimer) clearInterval(storeTimer);
    storeTimer = null;
  }

  return {
    state,
    probing,
    reloadIn,
    isDown,
    isStale,
    isOffline,
    isUnreachable,
    setState,
    markUp,
    markOffline,
    markStale,
    probeHealth,
    startStoreProbing,
    stopStoreProbing,
  };
});

let installed = false;

/**
 * Wires the window's network events to the connection state and runs the first probe. Called
 * once by the root component; later calls do nothing.
 */
export function installConnectionEvents(): void {
  if (installed) return;
  installed = true;
  const connection = useConnectionStore();
  window.addEventListener('offline', () => connection.markOffline());
  window.addEventListener('online', () => {
    if (connection.state !== 'offline') return;
    if (isDesktop()) void connection.probeHealth();
    else pageNavigation.reload();
  });
  void connection.probeHealth();
}
