// Loading a stored document into one of the read-only windows: load when opened or when the
// type or id changes, clear on close, remember a failure for the window to say so.
import { ref, watch, type Ref } from 'vue';
import { api } from '@/core/api/client';
import { ResourceClient } from '@/core/api/resource';

type Doc = Record<string, unknown>;

export interface DocSource {
  visible: boolean;
  /** The resource path ("sales/invoices"); null for a type the window does not know. */
  path: string | null;
  id: number | string | null;
  /** Read through the list client, so the desktop answers from its store when offline. */
  viaListClient?: boolean;
}

export function useDocumentLoad(source: () => DocSource): {
  doc: Ref<Doc | null>;
  failed: Ref<boolean>;
  loading: Ref<boolean>;
} {
  const doc = ref<Doc | null>(null);
  const failed = ref(false);
  const loading = ref(false);
  let run = 0;

  async function load({ visible, path, id, viaListClient }: DocSource): Promise<void> {
    const mine = ++run;
    doc.value = null;
    failed.value = false;
    if (!visible || !path || id === null) return;
    loading.value = true;
    try {
      const found = viaListClient
        ? ((await new ResourceClient<Doc>(path).get(id)) as Doc)
        : (await api.get<{ data: Doc }>(`${path}/${encodeURIComponent(String(id))}`)).data.data;
      if (mine === run) doc.value = found;
    } catch {
      if (mine === run) failed.value = true;
    } finally {
      if (mine === run) loading.value = false;
    }
  }
  watch(
    () => {
      const s = source();
      return [s.visible, s.path, s.id, s.viaListClient ?? false] as const;
    },
    ([visible, path, id, viaListClient]) => void load({ visible, path, id, viaListClient }),
    { immediate: true },
  );
  return { doc, failed, loading };
}
