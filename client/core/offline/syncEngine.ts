// Pulls what changed on the server into the on-device store: each registered resource by its
// (updated_at, id) cursor in pages of 500, then the feed of hard deletions. Cursors advance page
// by page, so an interrupted pull resumes after the last page written.
import { computed, reactive } from 'vue';
import { api } from '@/core/api/client';
import { isSessionCurrent, sessionGeneration, sessionSignal } from '@/core/api/credentials';
import { ApiError } from '@/core/api/errors';
import { DesktopStore, type Deletion } from './desktopStore';
import { toRows } from './offlineData';
import { ResourceRegistry, textOf, type ServerRecord } from './registry';

export const SYNC_PAGE_SIZE = 500;
export const SYNC_INTERVAL_MS = 120_000;
export const CURSOR_START = '1970-01-01 00:00:00';
export const DELETIONS_CURSOR = '__deletions__';
const FY_START_MONTH = 4;

export type ResourceSyncStatus = 'syncing' | 'done' | 'error';

export interface ResourceProgress {
  status: ResourceSyncStatus;
  /** Records pulled since the page loaded. */
  pulled: number;
}

interface DeletionEntry {
  id: number;
  resource: string;
  resource_id: number;
  deleted_at: string;
}

/** The session a run belongs to; the run stops at the first step after it has ended. */
export interface RunScope {
  session: number;
  signal: AbortSignal;
}

function ensureLive(scope?: RunScope): void {
  if (scope && (scope.signal.aborted || !isSessionCurrent(scope.session))) {
    throw new ApiError('Sync stopped: the session has ended.', { cancelled: true });
  }
}

function callOptions(scope?: RunScope) {
  return scope ? { session: scope.session, signal: scope.signal } : undefined;
}

const state = reactive({
  syncing: false,
  progress: {} as Record<string, ResourceProgress>,
  lastSyncedAt: null as string | null,
});
let timer: ReturnType<typeof setInterval> | null = null;
// The run in progress and the means to end it early.
let running: Promise<void> | null = null;
let stopRun: AbortController | null = null;

function pad(n: number): string {
  return String(n).padStart(2, '0');
}

/** 1 April of the financial year before the current one: a first pull covers two years. */
export function financialYearFloor(today: Date = new Date()): string {
  const fyStartYear = today.getMonth() + 1 >= FY_START_MONTH ? today.getFullYear() : today.getFullYear() - 1;
  return `${fyStartYear - 1}-${pad(FY_START_MONTH)}-01`;
}

const now = () => new Date().toISOString();

async function fetchPage(
  resource: string,
  since: string,
  sinceId: number,
  dateFrom: string | undefined,
  scope: RunScope | undefined,
) {
  const query: Record<string, unknown> = {
    per_page: SYNC_PAGE_SIZE,
    show_deleted: 1,
    updated_since: since || CURSOR_START,
    updated_since_id: sinceId,
  };
  if (dateFrom) query.date_from = dateFrom;
  const answer = await api.get(resource, query, callOptions(scope));
  return (answer.data?.data?.data ?? []) as ServerRecord[];
}

export async function pullResource(
  tenant: number,
  resource: string,
  fyFloor: string,
  scope?: RunScope,
): Promise<number> {
  const cursor = await DesktopStore.metaGet(tenant, resource);
  ensureLive(scope);
  let lastUpdatedAt = cursor?.lastUpdatedAt ?? '';
  let lastId = cursor?.lastId ?? 0;
  const seeding = lastUpdatedAt === '';
  const dateFrom = seeding ? fyFloor : undefined;
  let pulled = 0;
  let next: Promise<ServerRecord[]> | null = fetchPage(resource, lastUpdatedAt, lastId, dateFrom, scope);
  while (next) {
    const records: ServerRecord[] = await next;
    ensureLive(scope);
    if (!records.length) break;
    const last = records[records.length - 1]!;
    const pageUpdatedAt = textOf(last.updated_at) ?? lastUpdatedAt;
    const pageId = last.id as number;
    // The next page downloads while this one is written; the cursor still moves only after the
    // write, so an interrupted pull resumes after the last page stored.
    next =
      records.length < SYNC_PAGE_SIZE ? null : fetchPage(resource, pageUpdatedAt, pageId, dateFrom, scope);
    next?.catch(() => undefined); // a failed write ends the run before anyone awaits it
    await DesktopStore.bulkUpsert(tenant, resource, toRows(resource, records));
    ensureLive(scope);
    lastUpdatedAt = pageUpdatedAt;
    lastId = pageId;
    await DesktopStore.metaSet({
      tenantId: tenant,
      resource,
      lastUpdatedAt,
      lastId,
      seededFyFloor: seeding ? fyFloor : undefined,
      lastSyncedAt: now(),
    });
    ensureLive(scope);
    pulled += records.length;
  }
  return pulled;
}

function groupByResource(entries: DeletionEntry[]): Map<string, DeletionEntry[]> {
  const groups = new Map<string, DeletionEntry[]>();
  for (const e of entries) {
    const list = groups.get(e.resource) ?? [];
    list.push(e);
    groups.set(e.resource, list);
  }
  return groups;
}

export async function pullDeletions(tenant: number, scope?: RunScope): Promise<number> {
  const cursor = await DesktopStore.metaGet(tenant, DELETIONS_CURSOR);
  ensureLive(scope);
  let lastUpdatedAt = cursor?.lastUpdatedAt ?? '';
  let lastId = cursor?.lastId ?? 0;
  let count = 0;
  for (;;) {
    const query: Record<string, unknown> = { per_page: SYNC_PAGE_SIZE, updated_since_id: lastId };
    if (lastUpdatedAt) query.updated_since = lastUpdatedAt;
    const answer = await api.get('sync/deletions', query, callOptions(scope));
    ensureLive(scope);
    const entries: DeletionEntry[] = answer.data?.data ?? [];
    if (!entries.length) break;
    // A group the store cannot apply ends the pull with the cursor before it: the next run
    // applies it again rather than leaving a deleted record live on the device for good.
    for (const [resource, group] of groupByResource(entries)) {
      const deletions: Deletion[] = group.map((e) => ({ id: e.resource_id, hard: true }));
      await DesktopStore.applyDeletions(tenant, resource, deletions);
      ensureLive(scope);
    }
    const last = entries[entries.length - 1]!;
    lastUpdatedAt = last.deleted_at;
    lastId = last.id;
    await DesktopStore.metaSet({
      tenantId: tenant,
      resource: DELETIONS_CURSOR,
      lastUpdatedAt,
      lastId,
      lastSyncedAt: now(),
    });
    ensureLive(scope);
    count += entries.length;
    if (entries.length < SYNC_PAGE_SIZE) break;
  }
  return count;
}

async function runOnce(tenant: number): Promise<void> {
  if (state.syncing) return running ?? undefined;
  state.syncing = true;
  const abort = new AbortController();
  stopRun = abort;
  const session = sessionGeneration();
  // Aborted by whichever comes first: the end of the session or `stop`.
  const ended = sessionSignal();
  const endRun = () => abort.abort();
  ended.addEventListener('abort', endRun, { once: true });
  const signal = abort.signal;
  const scope: RunScope = { session, signal };
  running = (async () => {
    try {
      const fyFloor = financialYearFloor();
      for (const resource of ResourceRegistry.keys()) {
        if (signal.aborted) break;
        const progress = (state.progress[resource] ??= { status: 'syncing', pulled: 0 });
        progress.status = 'syncing';
        try {
          progress.pulled += await pullResource(tenant, resource, fyFloor, scope);
          progress.status = 'done';
        } catch {
          progress.status = 'error';
        }
      }
      if (!signal.aborted) {
        try {
          await pullDeletions(tenant, scope);
        } catch {
          // the next run reads the feed again from its cursor
        }
      }
    } finally {
      ended.removeEventListener('abort', endRun);
      if (isSessionCurrent(session)) state.lastSyncedAt = now();
      state.syncing = false;
      if (stopRun === abort) stopRun = null;
      running = null;
    }
  })();
  return running;
}

/** Stops the timer and the run in progress; resolves once that run has settled. */
async function stop(): Promise<void> {
  if (timer) clearInterval(timer);
  timer = null;
  stopRun?.abort();
  await running?.catch(() => undefined);
}

function start(tenant: number, interval = SYNC_INTERVAL_MS): void {
  if (timer) clearInterval(timer);
  void runOnce(tenant);
  timer = setInterval(() => {
    if (navigator.onLine) void runOnce(tenant);
  }, interval);
}

const isSeeding = computed(
  () => state.syncing && Object.values(state.progress).some((p) => p.status === 'syncing'),
);
const totalPulled = computed(() => Object.values(state.progress).reduce((sum, p) => sum + p.pulled, 0));

export const SyncEngine = {
  runOnce,
  start,
  stop,
  get syncing() {
    return state.syncing;
  },
  get progress(): Readonly<Record<string, ResourceProgress>> {
    return state.progress;
  },
  get lastSyncedAt() {
    return state.lastSyncedAt;
  },
  get isSeeding() {
    return isSeeding.value;
  },
  get totalPulled() {
    return totalPulled.value;
  },
};
