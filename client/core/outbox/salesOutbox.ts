// Point-of-sale bills waiting on this device to become server invoices. Each sale gets its
// idempotency key once, at capture, and keeps it for every attempt, so a resend after a lost
// answer, a crash or an edit can never create a second invoice. A sale is marked synced only
// from the server's answer.
import { reactive, watch } from 'vue';
import { api } from '@/core/api/client';
import { useConnectionStore } from '@/core/api/connection';
import { sessionGeneration } from '@/core/api/credentials';
import { DesktopStore, type OutboxRow, type SaleStatus } from '@/core/offline/desktopStore';
import { activeStoreTenant } from '@/core/offline/activeStore';

export const NOT_ACTIVE = 'Local store is not active';
export const PAUSED_KEY = 'pos_sync_paused';
const POS_INVOICES = 'sales/pos-invoices';
const FALLBACK_ERROR = 'Sale could not be synced';

export interface SaleSlip {
  reference?: string;
  partyName?: string;
  grandTotal?: number;
  [field: string]: unknown;
}

export interface QueuedSale {
  invoice: unknown;
  slip: SaleSlip;
}

export type SendResult = 'ok' | 'failed' | 'stop';
export type SaleRow = OutboxRow<QueuedSale>;

function readPaused(): boolean {
  try {
    return localStorage.getItem(PAUSED_KEY) === '1';
  } catch {
    return false;
  }
}

const state = reactive({
  paused: readPaused(),
  counts: { pending: 0, failed: 0 },
  draining: false,
});
let watching = false;

export function offlineReference(localId: string): string {
  return `OFF-${localId.slice(0, 6).toUpperCase()}`;
}

function newUuid(): string {
  if (typeof crypto.randomUUID === 'function') return crypto.randomUUID();
  const b = crypto.getRandomValues(new Uint8Array(16));
  b[6] = (b[6]! & 0x0f) | 0x40;
  b[8] = (b[8]! & 0x3f) | 0x80;
  const h = Array.from(b, (x) => x.toString(16).padStart(2, '0')).join('');
  return `${h.slice(0, 8)}-${h.slice(8, 12)}-${h.slice(12, 16)}-${h.slice(16, 20)}-${h.slice(20)}`;
}

/** The HTTP status of a failure; 0 when no answer came (network, offline refusal, store). */
export function failureStatus(failure: unknown): number {
  const status = (failure as { status?: unknown } | null)?.status;
  return typeof status === 'number' ? status : 0;
}

/** A refused sale waits for an edit; anything else (no answer, 409, 5xx) may succeed later. */
export function classifyFailure(status: number): Exclude<SendResult, 'ok'> {
  return status >= 400 && status <= 499 && status !== 409 ? 'failed' : 'stop';
}

function failureMessage(failure: unknown): string {
  const message = typeof failure === 'string' ? failure : (failure as { message?: unknown } | null)?.message;
  return typeof message === 'string' && message !== '' ? message : FALLBACK_ERROR;
}

async function drainOne(tenant: number, row: SaleRow): Promise<SendResult> {
  try {
    const answer = await api.post(POS_INVOICES, row.payload?.invoice, {
      headers: { 'Idempotency-Key': row.idempotencyKey },
      // Never sent, nor resent after a refresh, with the token and tenant of a later session.
      session: sessionGeneration(),
    });
    const invoiceId = answer.data?.data?.invoice_id;
    await DesktopStore.saleMarkSynced(tenant, row.localId, invoiceId ?? null);
    return 'ok';
  } catch (failure) {
    if (classifyFailure(failureStatus(failure)) === 'stop') return 'stop';
    try {
      await DesktopStore.saleMarkFailed(tenant, row.localId, failureMessage(failure));
    } catch {
      // Still pending: the next drain sends it again with the same key.
      return 'stop';
    }
    return 'failed';
  }
}

async function refreshCounts(): Promise<void> {
  const tenant = activeStoreTenant();
  if (tenant === null) {
    state.counts = { pending: 0, failed: 0 };
    return;
  }
  try {
    state.counts = await DesktopStore.saleCounts(tenant);
  } catch {
    // the counts stay as they were; the store may be locking
  }
}

async function drain(): Promise<void> {
  const tenant = activeStoreTenant();
  if (tenant === null || state.draining) return;
  state.draining = true;
  try {
    const pending = await DesktopStore.salePending<QueuedSale>(tenant);
    for (const row of pending) {
      // A sign-out, or another tenant's sign-in, ends the drain before its next send.
      if (activeStoreTenant() !== tenant) break;
      if ((await drainOne(tenant, row)) === 'stop') break;
    }
  } catch {
    // the pending list could not be read; the next trigger tries again
  } finally {
    await refreshCounts();
    state.draining = false;
  }
}

async function enqueue(
  buildPayload: (reference: string) => QueuedSale,
): Promise<{ localId: string; reference: string }> {
  const tenant = activeStoreTenant();
  if (tenant === null) throw new Error(NOT_ACTIVE);
  const localId = newUuid();
  const idempotencyKey = newUuid();
  const reference = offlineReference(localId);
  await DesktopStore.saleEnqueue(tenant, localId, idempotencyKey, buildPayload(reference));
  await refreshCounts();
  return { localId, reference };
}

async function retry(row: SaleRow): Promise<SendResult> {
  const tenant = activeStoreTenant();
  if (tenant === null) return 'stop';
  const result = await drainOne(tenant, row);
  await refreshCounts();
  return result;
}

async function list(statuses: SaleStatus[] = ['pending', 'failed']): Promise<SaleRow[]> {
  const tenant = activeStoreTenant();
  return tenant === null ? [] : DesktopStore.saleList<QueuedSale>(tenant, statuses);
}

function syncedSales(): Promise<SaleRow[]> {
  return list(['synced']);
}

async function updateSale(localId: string, payload: QueuedSale): Promise<void> {
  const tenant = activeStoreTenant();
  if (tenant === null) throw new Error(NOT_ACTIVE);
  await DesktopStore.saleUpdate(tenant, localId, payload);
  await refreshCounts();
}

async function deleteSale(localId: string): Promise<void> {
  const tenant = activeStoreTenant();
  if (tenant === null) throw new Error(NOT_ACTIVE);
  await DesktopStore.saleDelete(tenant, localId);
  await refreshCounts();
}

async function setPaused(flag: boolean): Promise<void> {
  state.paused = flag;
  try {
    localStorage.setItem(PAUSED_KEY, flag ? '1' : '0');
  } catch {
    // the switch still holds for this page
  }
  if (!flag) await drain();
}

function watchReconnect(): void {
  if (watching) return;
  watching = true;
  const connection = useConnectionStore();
  watch(
    () => connection.state,
    (now, before) => {
      if (now === 'up' && before !== 'up' && !state.paused) void drain();
    },
  );
}

async function start(): Promise<void> {
  await refreshCounts();
  if (!state.paused) void drain();
  watchReconnect();
}

function stop(): void {
  state.counts = { pending: 0, failed: 0 };
}

export const SalesOutbox = {
  enqueue,
  drain,
  drainOne,
  retry,
  list,
  syncedSales,
  updateSale,
  deleteSale,
  setPaused,
  refreshCounts,
  start,
  stop,
  get paused() {
    return state.paused;
  },
  get counts(): Readonly<{ pending: number; failed: number }> {
    return state.counts;
  },
  get draining() {
    return state.draining;
  },
};
