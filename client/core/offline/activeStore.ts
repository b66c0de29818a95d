// Whether the on-device store is open, and for which tenant. Kept apart from the activation
// steps so that the outbox and the badge can read it without importing them.
import { computed, ref } from 'vue';
import { isSessionCurrent, sessionGeneration } from '@/core/api/credentials';

const active = ref(false);
const tenant = ref<number | null>(null);
// The session the store was opened for: once it has ended the store answers for nobody, even
// before the sign-out has finished locking it.
let openedIn = -1;

export const storeActive = computed(() => active.value);

export function isStoreActive(): boolean {
  return active.value;
}

/** The tenant whose store is open for the current session, or null while none is. */
export function activeStoreTenant(): number | null {
  return active.value && isSessionCurrent(openedIn) ? tenant.value : null;
}

export function markStoreActive(tenantId: number): void {
  tenant.value = tenantId;
  openedIn = sessionGeneration();
  active.value = true;
}

export function markStoreInactive(): void {
  active.value = false;
  tenant.value = null;
}
