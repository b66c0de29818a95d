// Point-of-sale bills waiting on this device to become server invoices. Each sale gets its
// idempotency key once, at capture, and keeps it for every attempt, so a resend after a lost
// answer or a crash can never create a second invoice. Each send claims the sale in the store
// first: from then until an answer is marked the sale cannot be edited or removed, so the resend
// carries the very body the server may already have booked and gets that booking back. A sale
// is marked synced only from an answer that names the created document.
import { reactive, watch } from 'vue';
import { api, KEY_REUSED, writesRefusedOffline } from '@/core/api/client';
import { useConnectionStore } from '@/core/api/connection';
import { sessionGeneration } from '@/core/api/credentials';
import { DesktopStore, type OutboxRow, type SaleStatus } from '@/core/offline/desktopStore';
import { activeStoreTenant } from '@/core/offline/activeStore';

export const NOT_ACTIVE = 'Local store is not active';
export const PAUSED_KEY = 'pos_sync_paused';
const POS_INVOICES = 'sales/pos-invoices';
const FALLBACK_ERROR = 'Sale could not be synced';
export const KEY_REUSED_ERROR =
  'The server already has an invoice made from an earlier version of this sale, so it was not sent again. ' +
  'Check the POS invoices before billing it anew.';
// How long `stop` lets a send in flight run before cutting it off (the sale stays claimed and is
// resent with its key later).
export const STOP_GRACE_MS = 5000;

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

/** `gone`: the sale was synced or removed meanwhile; nothing was sent. */
export type SendResult = 'ok' | 'failed' | 'stop' | 'gone';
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
// `stop` raises the generation: work begun before it sends nothing more.
let generation = 0;
let stopped = false;
const running = new Set<Promise<unknown>>();
// Sends never overlap, whether from a drain or a retry.
let sendChain: Promise<unknown> = Promise.resolve();
let sending: AbortController | null = null;

export { newUuid };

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

function failureCode(failure: unknown): string | undefined {
  const code = (failure as { code?: unknown } | null)?.code;
  return typeof code === 'string' ? code : undefined;
}

/**
 * A sale fails only on an answer about the sale itself: invalid (400, 422), a reference that does
 * not exist (404), or its key already taken by another body. Anything else (no answer, session,
 * permission, throttling, timeouts, a key still in progress, 5xx) says nothing about the sale: the
 * drain stops and the sale stays pending.
 */
export function classifyFailure(status: number, code?: string): Exclude<SendResult, 'ok' | 'gone'> {
  if (status === 400 || status === 404 || status === 422) return 'failed';
  return status === 409 && code === KEY_REUSED ? 'failed' : 'stop';
}

/**
 * The invoice number of a successful answer, when the answer names the created document
 * (`data.id`); undefined when it does not, as for a proxy's page answered with 200.
 */
export function createdInvoice(body: unknown): { invoiceId: string | null } | undefined {
  const data = (body as { data?: unknown } | null)?.data;
  if (typeof data !== 'object' || data === null) return undefined;
  const { id, invoice_id: number } = data as { id?: unknown; invoice_id?: unknown };
  const named = (typeof id === 'number' && Number.isFinite(id)) || (typeof id === 'string' && id !== '');
  if (!named) return undefined;
  if (typeof number === 'string' && number !== '') return { invoiceId: number };
  return { invoiceId: typeof number === 'number' ? String(number) : null };
}

function failureMessage(failure: unknown): string {
  if (failureCode(failure) === KEY_REUSED) return KEY_REUSED_ERROR;
  const message = typeof failure === 'string' ? failure : (failure as { message?: unknown } | null)?.message;
  return typeof message === 'string' && message !== '' ? message : FALLBACK_ERROR;
}

function track<T>(work: Promise<T>): Promise<T> {
  running.add(work);
  void work.finally(() => running.delete(work)).catch(() => {});
  return work;
}

function exclusive<T>(work: () => Promise<T>): Promise<T> {
  const next = sendChain.then(work, work);
  sendChain = next.catch(() => {});
  return next;
}

// A mark that cannot be written leaves the sale pending and claimed: the next drain resends it
// with the same key and gets the same answer.
async function mark(write: () => Promise<unknown>, result: SendResult): Promise<SendResult> {
  try {
    await write();
    return result;
  } catch {
    return 'stop';
  }
}

async function sendOne(tenant: number, localId: string, gen: number): Promise<SendResult> {
  // A sign-out, or another tenant's sign-in, ends the sending before the next sale.
  if (stopped || gen !== generation || activeStoreTenant() !== tenant || writesRefusedOffline())
    return 'stop';
  // Read again just before the send: the list the drain started from may be old.
  let sale: SaleRow | null;
  try {
    sale = await DesktopStore.saleClaim<QueuedSale>(tenant, localId);
  } catch {
    return 'stop';
  }
  if (sale === null) return 'gone';
  const { version } = sale;
  const controller = new AbortController();
  sending = controller;
  let answer;
  try {
    answer = await api.post(POS_INVOICES, sale.payload?.invoice, {
      headers: { 'Idempotency-Key': sale.idempotencyKey },
      signal: controller.signal,
      // Never sent, nor resent after a refresh, with the token and tenant of a later session.
      session: sessionGeneration(),
    });
  } catch (failure) {
    if (classifyFailure(failureStatus(failure), failureCode(failure)) === 'stop') return 'stop';
    return mark(
      () => DesktopStore.saleMarkFailed(tenant, localId, failureMessage(failure), version),
      'failed',
    );
  } finally {
    sending = null;
  }
  const created = createdInvoice(answer.data);
  if (!created) return 'stop';
  return mark(() => DesktopStore.saleMarkSynced(tenant, localId, created.invoiceId, version), 'ok');
}

/** Sends one sale as it is in the store now, and marks the answer against what was sent. */
function drainOne(tenant: number, row: SaleRow): Promise<SendResult> {
  const gen = generation;
  return exclusive(() => sendOne(tenant, row.localId, gen));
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
  if (tenant === null || state.draining || stopped) return;
  const gen = generation;
  state.draining = true;
  await track(
    (async () => {
      try {
        const pending = await DesktopStore.salePending<QueuedSale>(tenant);
        for (const row of pending) {
          if (gen !== generation || (await drainOne(tenant, row)) === 'stop') break;
        }
      } catch {
        // the pending list could not be read; the next trigger tries again
      } finally {
        if (gen === generation) await refreshCounts();
        state.draining = false;
      }
    })(),
  );
}

/**
 * `idempotencyKey`: the key of an online attempt whose answer was lost; the queued sale keeps it
 * so the server answers with that booking instead of making a second invoice.
 */
async function enqueue(
  buildPayload: (reference: string) => QueuedSale,
  idempotencyKey: string = newUuid(),
): Promise<{ localId: string; reference: string }> {
  const tenant = activeStoreTenant();
  if (tenant === null) throw new Error(NOT_ACTIVE);
  const localId = newUuid();
  const reference = offlineReference(localId);
  await DesktopStore.saleEnqueue(tenant, localId, idempotencyKey, buildPayload(reference));
  await refreshCounts();
  return { localId, reference };
}

async function retry(row: SaleRow): Promise<SendResult> {
  const tenant = activeStoreTenant();
  if (tenant === null || stopped) return 'stop';
  const result = await track(drainOne(tenant, row));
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
  stopped = false;
  await refreshCounts();
  if (!state.paused) void drain();
  watchReconnect();
}

/**
 * No send starts after this is called. Resolves once the send in flight, if any, has settled and
 * its answer is marked; one still unanswered after `STOP_GRACE_MS` is cut off and its sale stays
 * claimed for a resend with the same key.
 */
async function stop(): Promise<void> {
  stopped = true;
  generation++;
  const cutOff = setTimeout(() => sending?.abort(), STOP_GRACE_MS);
  try {
    await Promise.allSettled([...running]);
  } finally {
    clearTimeout(cutOff);
  }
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
