// The list / dialog / delete pattern every small master screen shares: a server-paged list with a
// name filter, one create/edit dialog with client and server field errors, a confirmed delete and
// row actions that reload the page they were taken on.
import { computed, nextTick, onBeforeUnmount, reactive, ref, watch } from 'vue';
import type { z } from 'zod';
import type { AnyData } from '@/core/api/client';
import { errorText, fieldErrors } from '@/core/api/errors';
import { useListState } from '@/core/api/listState';
import type { Id, ListParams, ResourceClient } from '@/core/api/resource';
import { validate } from '@/core/api/validate';
import { useSessionStore } from '@/core/session/store';
import { confirmDialog } from '@/shared/confirm';
import { formatDate } from '@/shared/dates';
import { toast } from '@/shared/notify';

export const MASTER_PAGE_SIZE = 15;

/** The "Created" cell: the record's creation date. */
export const createdText = (row: MasterRow) => (row.created_at ? formatDate(row.created_at) : '—');
/** The "Created By" cell. */
export const creatorText = (row: MasterRow) => String(row.created_by_name ?? '') || '—';
const SEARCH_QUIET_MS = 300;

/** The row's number on screen: (page − 1) × page size + row + 1. */
export function serialNumber(page: number, pageSize: number, index: number): number {
  return (Math.max(1, page) - 1) * pageSize + index + 1;
}

export type MasterRow = Record<string, AnyData> & { id: Id; name?: string };

export interface MasterConfig<F> {
  client: ResourceClient<MasterRow>;
  /** Singular, as in the toasts: "Tax", "Unit", "Price category". */
  label: string;
  /** Permission family: "taxes" gives "taxes.create", "taxes.edit", "taxes.delete". */
  permission: string;
  /** One permission for every write, in place of the family's three. */
  writePermission?: string;
  emptyForm: () => F;
  formOf: (row: MasterRow) => F;
  /** The body sent for create and update. */
  bodyOf: (form: F) => Record<string, unknown>;
  schema?: z.ZodType;
  /** Extra list query (status filters), empty when unset; a change reloads page 1. */
  filters?: () => ListParams;
  /** Puts the extra filters back to unset ("Clear Filters"). */
  resetFilters?: () => void;
  /** Runs after a successful create or update (uploads that need the record's id). */
  afterSave?: (saved: MasterRow, form: F) => Promise<unknown>;
  /** Called as the dialog opens (null: a new record), to load what the fields offer. */
  onOpen?: (editing: MasterRow | null) => void;
  /** Rows asked of the server per page (15 when unset). */
  pageSize?: number;
  /** Page sizes offered beside the pager (none when unset). */
  pageSizes?: number[];
  /** Quiet time before a typed search, or any filter change when set, reloads page 1. */
  quietMs?: number;
  /** Whether the extra filters differ from their defaults (any set filter when unset). */
  filtersChanged?: () => boolean;
  /** The screen's own editor (a drawer) in place of the dialog: null for a new record. */
  openEditor?: (row: MasterRow | null) => void;
  /** Rows that may be neither edited nor deleted (system records). */
  rowLocked?: (row: MasterRow) => boolean;
  /** Why a row's delete button is disabled (shown as its tooltip), or null when it may be deleted. */
  deleteBlocked?: (row: MasterRow) => string | null;
  /** The screen's own checks before the schema: field → message, empty when the form passes. */
  check?: (form: F, editing: MasterRow | null) => Record<string, string>;
  texts?: {
    created?: string;
    updated?: string;
    deleted?: string;
    deleteFailed?: string;
    deleteQuestion?: (name: string) => string;
    /** Toast titles above the texts; without them the text is the title. */
    createdTitle?: string;
    updatedTitle?: string;
    deletedTitle?: string;
  };
}

export function useMasterList<F extends object>(config: MasterConfig<F>) {
  const session = useSessionStore();
  const state = useListState<MasterRow>(config.client, config.label);
  const search = ref('');
  const page = ref(1);
  const loadFailed = ref(false);

  const can = (action: 'create' | 'edit' | 'delete') =>
    session.hasPermission(config.writePermission ?? `${config.permission}.${action}`);
  const canCreate = computed(() => can('create'));
  const canEdit = computed(() => can('edit'));
  const canDelete = computed(() => can('delete'));

  const texts = {
    created: config.texts?.created ?? `${config.label} created successfully`,
    updated: config.texts?.updated ?? `${config.label} updated successfully`,
    deleted: config.texts?.deleted ?? `${config.label} deleted successfully`,
    deleteFailed: config.texts?.deleteFailed ?? `Failed to delete ${config.label.toLowerCase()}`,
    deleteQuestion:
      config.texts?.deleteQuestion ??
      ((name: string) => `Are you sure you want to delete '${name}'? This action cannot be undone.`),
  };

  const titled = (title: string | undefined, text: string) =>
    title ? toast.success(title, text) : toast.success(text);

  const perPage = ref(config.pageSize ?? MASTER_PAGE_SIZE);
  const pageSize = computed(() => state.pagination.value.per_page || perPage.value);
  const extraFilters = computed(() => config.filters?.() ?? {});
  const hasFilters = computed(
    () =>
      search.value.trim() !== '' ||
      (config.filtersChanged ? config.filtersChanged() : Object.keys(extraFilters.value).length > 0),
  );

  async function load(toPage = page.value): Promise<void> {
    page.value = toPage;
    const params: ListParams = {
      page: toPage,
      per_page: perPage.value,
      ...extraFilters.value,
    };
    const term = search.value.trim();
    if (term) params.search = term;
    try {
      await state.fetchList(params);
      loadFailed.value = false;
    } catch {
      loadFailed.value = true;
    }
  }

  // Typing reloads after a short quiet; other filters reload at once.
  let quiet: ReturnType<typeof setTimeout> | undefined;
  let clearing = false;
  watch(search, () => {
    clearTimeout(quiet);
    if (clearing) return;
    quiet = setTimeout(() => void load(1), config.quietMs ?? SEARCH_QUIET_MS);
  });
  watch(
    () => JSON.stringify(extraFilters.value),
    () => {
      if (clearing) return;
      clearTimeout(quiet);
      if (config.quietMs) quiet = setTimeout(() => void load(1), config.quietMs);
      else void load(1);
    },
  );
  onBeforeUnmount(() => clearTimeout(quiet));

  async function clearFilters(): Promise<void> {
    clearTimeout(quiet);
    clearing = true;
    search.value = '';
    config.resetFilters?.();
    await nextTick();
    clearing = false;
    await load(1);
  }

  const serial = (index: number) => serialNumber(page.value, pageSize.value, index);
  const rowLocked = (row: MasterRow) => config.rowLocked?.(row) ?? false;
  const deleteBlocked = (row: MasterRow) => config.deleteBlocked?.(row) ?? null;

  // The dialog.
  const dialog = reactive({
    open: false,
    editing: null as MasterRow | null,
    saving: false,
    errors: {} as Record<string, string>,
  });
  const form = ref(config.emptyForm()) as { value: F };

  function openCreate(): void {
    if (config.openEditor) return config.openEditor(null);
    dialog.editing = null;
    dialog.errors = {};
    form.value = config.emptyForm();
    config.onOpen?.(null);
    dialog.open = true;
  }

  function openEdit(row: MasterRow): void {
    if (config.openEditor) return config.openEditor(row);
    dialog.editing = row;
    dialog.errors = {};
    form.value = config.formOf(row);
    config.onOpen?.(row);
    dialog.open = true;
  }

  function setDialogOpen(open: boolean): void {
    dialog.open = open;
  }

  function setSearch(text: string): void {
    search.value = text;
  }

  function setPageSize(size: number): void {
    perPage.value = size;
    void load(1);
  }

  async function submit(): Promise<boolean> {
    if (config.check) {
      dialog.errors = config.check(form.value, dialog.editing);
      if (Object.keys(dialog.errors).length) return false;
    }
    if (config.schema) {
      const checked = validate(config.schema, form.value);
      dialog.errors = checked.errors;
      if (!checked.isValid) return false;
    }
    dialog.saving = true;
    const body = config.bodyOf(form.value);
    const editing = dialog.editing;
    try {
      const saved = editing ? await state.update(editing.id, body) : await state.create(body);
      // From here on a retry updates the record just made instead of making another.
      dialog.editing = saved;
      await config.afterSave?.(saved, form.value);
      titled(
        editing ? config.texts?.updatedTitle : config.texts?.createdTitle,
        editing ? texts.updated : texts.created,
      );
      dialog.open = false;
      await load(page.value);
      return true;
    } catch (failure) {
      const fields = fieldErrors(failure);
      if (Object.keys(fields).length) dialog.errors = fields;
      else toast.error('Error', errorText(failure, 'An error occurred'));
      return false;
    } finally {
      dialog.saving = false;
    }
  }

  async function confirmDelete(row: MasterRow): Promise<void> {
    const accepted = await confirmDialog({
      header: 'Confirm Delete',
      message: texts.deleteQuestion(String(row.name ?? '')),
      acceptLabel: 'Delete',
      severity: 'danger',
    });
    if (!accepted) return;
    try {
      await state.remove(row.id);
      titled(config.texts?.deletedTitle, texts.deleted);
      // The last row of a later page gone: show the page before it.
      const back = state.items.value.length === 1 && page.value > 1 ? page.value - 1 : page.value;
      await load(back);
    } catch (failure) {
      toast.error('Error', errorText(failure, texts.deleteFailed));
    }
  }

  /** A row action beyond edit and delete (activate, set default): success text, then reload. */
  async function runAction(
    call: () => Promise<unknown>,
    success: string,
    fallback: string,
  ): Promise<boolean> {
    try {
      await call();
      toast.success(success);
      await load(page.value);
      return true;
    } catch (failure) {
      toast.error('Error', errorText(failure, fallback));
      return false;
    }
  }

  return {
    items: state.items,
    pagination: state.pagination,
    isLoading: state.isLoading,
    error: state.error,
    loadFailed,
    search,
    page,
    pageSize,
    pageSizes: config.pageSizes ?? null,
    setPageSize,
    hasFilters,
    canCreate,
    canEdit,
    canDelete,
    load,
    clearFilters,
    serial,
    rowLocked,
    deleteBlocked,
    dialog,
    form,
    openCreate,
    openEdit,
    setDialogOpen,
    setSearch,
    submit,
    confirmDelete,
    runAction,
  };
}

export type MasterList<F extends object = Record<string, unknown>> = ReturnType<typeof useMasterList<F>>;

/** What the shared shell and dialog use of a master list (everything but the screen's form). */
export type MasterView = Omit<MasterList<object>, 'form'>;
