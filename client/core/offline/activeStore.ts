// Whether the on-device store is open, and for which tenant. Kept apart from the activation
// steps so that the outbox and the badge can read it without importing them.
import { computed, ref } from 'vue';

const active = ref(false);
const tenant = ref<number | null>(null);

export const storeActive = computed(() => active.value);

export function isStoreActive(): boolean {
  return active.value;
}

/** The tenant whose store is open, or null while none is. */
export function activeStoreTenant(): number | null {
  return active.value ? tenant.value : null;
}

export function markStoreActive(tenantId: number): void {
  tenant.value = tenantId;
  active.value = true;
}

export function markStoreInactive(): void {
  active.value = false;
  tenant.value = null;
}
