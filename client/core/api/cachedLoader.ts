// Answers that many screens share (party options, tax lists), fetched once per tenant and kept for
// a while. Every loader forgets its answer at sign-out so no tenant's data outlives the session.
import { ref, shallowRef, type Ref } from 'vue';
import { onSignOut } from '@/core/lifecycle';
import { currentTenant, getAccessToken } from './credentials';

export interface CachedLoader<T> {
  data: Ref<T | null>;
  loading: Ref<boolean>;
  /** Fetches unless a fresh answer for the current tenant is held. */
  load(): Promise<void>;
  /** Fetches again regardless of what is held. */
  refresh(): Promise<void>;
  reset(): void;
}

/** `ttlMs` absent: an answer stays valid until reset or a tenant change. */
export function createCachedLoader<T>(fetchFunction: () => Promise<T>, ttlMs?: number): CachedLoader<T> {
  const data = shallowRef<T | null>(null) as Ref<T | null>;
  const loading = ref(false);
  let held: { tenant: number | null; at: number } | null = null;
  let inFlight: Promise<void> | null = null;
  // Bumped by reset, so an answer still on its way after a sign-out is dropped.
  let generation = 0;

  function fetchNow(): Promise<void> {
    if (inFlight) return inFlight;
    const started = generation;
    const tenant = currentTenant();
    loading.value = true;
    inFlight = (async () => {
      try {
        const answer = await fetchFunction();
        if (started !== generation) return;
        data.value = answer;
        held = { tenant, at: Date.now() };
      } finally {
        if (started === generation) {
          loading.value = false;
          inFlight = null;
        }
      }
    })();
    return inFlight;
  }

  function fresh(): boolean {
    if (!held || held.tenant !== currentTenant()) return false;
    return ttlMs === undefined || Date.now() - held.at < ttlMs;
  }

  const loader: CachedLoader<T> = {
    data,
    loading,
    load() {
      if (!getAccessToken()) return Promise.resolve();
      if (inFlight) return inFlight;
      return fresh() ? Promise.resolve() : fetchNow();
    },
    refresh: () => (getAccessToken() ? fetchNow() : Promise.resolve()),
    reset() {
      generation += 1;
      data.value = null;
      loading.value = false;
      held = null;
      inFlight = null;
    },
  };
  onSignOut(() => loader.reset());
  return loader;
}
