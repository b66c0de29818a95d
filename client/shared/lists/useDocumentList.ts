// One document list screen's state over the shared conventions: options first, then the page and
// filters from the address; any filter change reloads page 1 (typed text after a quiet time);
// the address follows every load; a newer load wins over an older answer.
import { computed, onBeforeUnmount, onMounted, ref, shallowRef, watch } from 'vue';
import { useRoute, useRouter } from 'vue-router';
import { api } from '@/core/api/client';
import { errorText } from '@/core/api/errors';
import type { Page } from '@/core/api/resource';
import { ResourceClient } from '@/core/api/resource';
import { useSessionStore } from '@/core/session/store';
import { toast } from '@/shared/notify';
import {
  emptyFilters,
  filtering,
  fromQuery,
  listParams,
  pageFromQuery,
  periodTotal,
  SEARCH_QUIET_MS,
  serialNumber,
  setDeletedSwitch,
  toQuery,
  type Aggregate,
  type DocListConfig,
  type DocListFilters,
} from './docList';

export type DocRow = Record<string, unknown> & { id: number };

/** The delete question's texts and the toasts after it. */
export interface DeleteTexts {
  title: string;
  message: string;
  done: string;
  failed: string;
  /** The success toast's title ("Success" when unset). */
  doneTitle?: string;
  /** False: the list's deletes take no reason. */
  reasoned?: boolean;
}

export interface DocListOptions extends DocListConfig {
  /** GET for the filter choices, loaded before the first page; none when unset. */
  optionsPath?: string;
  /** The toast when a page fails to load. */
  loadFailed: string;
}

export function useDocumentList(config: DocListOptions) {
  const route = useRoute();
  const router = useRouter();
  const client = new ResourceClient<DocRow>(config.resource);

  const filters = ref<DocListFilters>(fromQuery(config, route.query));
  const page = ref(config.mirror === false ? 1 : pageFromQuery(route.query));
  const perPage = ref(config.perPage ?? 100);
  const rows = shallowRef<DocRow[]>([]);
  const total = ref(0);
  const aggregate = shallowRef<Aggregate | null>(null);
  const loading = ref(false);
  const options = shallowRef<Record<string, unknown>>({});
  /** The row whose delete question is open (the shell asks it). */
  const deleting = shallowRef<DocRow | null>(null);
  /** The document named by `view_id` when the list opened; the screen opens its window. */
  const arrivalId = ref<number | null>(Number(route.query.view_id) || null);
  /** The screen's document window: open from the start when the address named a document. */
  const viewer = ref<{ visible: boolean; id: number | null }>({
    visible: arrivalId.value !== null,
    id: arrivalId.value,
  });

  let run = 0;
  async function load(): Promise<void> {
    const mine = ++run;
    loading.value = true;
    if (config.mirror !== false) {
      const query = toQuery(config, filters.value, page.value);
      void router.replace({ query }).catch(() => undefined);
    }
    try {
      const answer: Page<DocRow> = await client.list(
        listParams(config, filters.value, page.value, perPage.value),
      );
      if (mine !== run) return;
      rows.value = answer.data ?? [];
      total.value = Number(answer.total) || 0;
      aggregate.value = (answer.aggregate as Aggregate | undefined) ?? null;
    } catch (failure) {
      if (mine === run) toast.error('Error', errorText(failure, config.loadFailed), 4000);
    } finally {
      if (mine === run) loading.value = false;
    }
  }

  // A change of the filters (not the page) goes back to page 1; typed text waits for a pause.
  const typedKeys = (config.extras ?? []).filter((e) => e.typed).map((e) => e.key);
  const blankTyped = Object.fromEntries(typedKeys.map((k) => [k, '']));
  const untyped = (f: DocListFilters) =>
    JSON.stringify({ ...f, search: '', extra: { ...f.extra, ...blankTyped } });
  let lastUntyped = untyped(filters.value);
  let quiet: ReturnType<typeof setTimeout> | undefined;
  watch(
    () => JSON.stringify(filters.value),
    () => {
      clearTimeout(quiet);
      page.value = 1;
      const now = untyped(filters.value);
      const onlyTyped = now === lastUntyped;
      lastUntyped = now;
      if (onlyTyped) quiet = setTimeout(() => void load(), SEARCH_QUIET_MS);
      else void load();
    },
  );
  onBeforeUnmount(() => clearTimeout(quiet));

  function setPage(p: number): void {
    page.value = p;
    void load();
  }
  function setPerPage(n: number): void {
    perPage.value = n;
    page.value = 1;
    void load();
  }
  function clearFilters(): void {
    filters.value = emptyFilters(config);
  }
  function setDeleted(which: 'showDeleted' | 'onlyDeleted', on: boolean): void {
    setDeletedSwitch(filters.value, which, on);
  }

  /** The date-range picker's value; a range read from the address may have a start only. */
  const dateRange = computed<[string, string] | null>({
    get: (): [string, string] | null =>
      filters.value.dateFrom && filters.value.dateTo ? [filters.value.dateFrom, filters.value.dateTo] : null,
    set: (v: [string, string] | null) => {
      filters.value.dateFrom = v?.[0] ?? null;
      filters.value.dateTo = v?.[1] ?? null;
    },
  });

  /** Delete with an optional reason, then reload the current page with the current filters. */
  async function remove(
    id: number,
    remarks: string,
    texts: Pick<DeleteTexts, 'done' | 'failed' | 'doneTitle'>,
  ): Promise<boolean> {
    try {
      await client.delete(id, remarks || undefined);
      toast.success(texts.doneTitle ?? 'Success', texts.done, 3000);
      await load();
      return true;
    } catch (failure) {
      toast.error('Error', errorText(failure, texts.failed), 4000);
      return false;
    }
  }

  onMounted(async () => {
    if (config.optionsPath) {
      try {
        const { data } = await api.get(config.optionsPath);
        options.value = (data?.data ?? {}) as Record<string, unknown>;
      } catch {
        // The pickers stay empty; the list itself still loads.
      }
    }
    await load();
  });

  return {
    config,
    filters,
    dateRange,
    page,
    perPage,
    rows,
    total,
    aggregate,
    loading,
    options,
    arrivalId,
    viewer,
    /** Opens a row's document in the screen's window. */
    view: (row: DocRow) => void (viewer.value = { visible: true, id: row.id }),
    can: (permission: string) => useSessionStore().hasPermission(permission),
    deleting,
    /** Opens the shell's delete question for a row, or closes it (null). */
    askDelete: (row: DocRow | null) => void (deleting.value = row),
    load,
    remove,
    setPage,
    setPerPage,
    clearFilters,
    setDeleted,
    filtering: computed(() => filtering(config, filters.value)),
    periodTotal: computed(() => periodTotal(aggregate.value, rows.value)),
    serial: (index: number) => serialNumber(page.value, perPage.value, index),
  };
}

export type DocumentList = ReturnType<typeof useDocumentList>;
