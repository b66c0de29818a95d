// The company's GST flag, fetched once per page life; the sidebar hides tax reports without it.
import { ref } from 'vue';
import { api } from '@/core/api/client';
import { onSignOut } from '@/core/lifecycle';

export const taxEnabled = ref(false);
export const stateCode = ref<string | null>(null);

let requested = false;

export function loadTaxSettings(): void {
  if (requested) return;
  requested = true;
  api
    .get('admin/settings/tax')
    .then(({ data }) => {
      const body = (data as { data?: { tax_enabled?: unknown; state_code?: unknown } } | null)?.data;
      taxEnabled.value = body?.tax_enabled === true || body?.tax_enabled === 1;
      stateCode.value = typeof body?.state_code === 'string' ? body.state_code : null;
    })
    .catch(() => {
      // Silent: the flag stays off and the next page life asks again.
    });
}

// The flag belongs to the tenant: the next session asks again.
onSignOut(() => {
  requested = false;
  taxEnabled.value = false;
  stateCode.value = null;
});
