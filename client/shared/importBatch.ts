// Imports of masters and documents from a CSV or Excel file: the server parses and checks the
// rows into a batch; the person decides what happens to rows matching existing records; the
// server commits the batch in the background while the drawer follows its progress.
import { api } from '@/core/api/client';
import { triggerExport } from '@/core/api/download';

export type ImportStatus = 'pending' | 'parsing' | 'validated' | 'failed' | 'committing' | 'completed';
export type RowStatus = 'valid' | 'duplicate' | 'needs_review' | 'error';
export type Decision = 'skip' | 'import_new' | 'update';

export interface ImportCounts {
  valid: number;
  duplicate: number;
  review: number;
  error: number;
}

export interface ImportBatch {
  id: number;
  type: string;
  status: ImportStatus;
  file_name?: string;
  /** Why the batch failed, when it did. */
  error?: string | null;
  counts: ImportCounts;
  total: number;
  processed: number;
  committed: number;
}

export interface ImportRow {
  id: number;
  row_number: number;
  status: RowStatus;
  name?: string | null;
  raw?: Record<string, unknown>;
  errors?: string[];
  matched_id?: number | null;
}

/** Polling interval while the server validates or commits. */
export const POLL_MS = 1500;
/** Matched rows shown for a decision. */
export const REVIEW_ROWS = 200;
export const ACCEPT = '.csv,.xlsx,.xls';

export const DECISION_LABELS: Record<Decision, string> = {
  skip: 'Skip',
  import_new: 'Import new',
  update: 'Update',
};

export const isSettled = (status: ImportStatus, phase: 'validate' | 'commit') =>
  phase === 'validate'
    ? status === 'validated' || status === 'failed'
    : status === 'completed' || status === 'failed';

export function rowLabel(row: ImportRow): string {
  const name = typeof row.name === 'string' ? row.name.trim() : '';
  const first = Object.values(row.raw ?? {})
    .map((v) => (v === null || v === undefined ? '' : String(v).trim()))
    .find((v) => v !== '');
  return `Row ${row.row_number}: ${name || first || '(blank)'}`;
}

export function rowReason(row: ImportRow): string {
  return row.errors?.length ? row.errors.join('; ') : 'already exists (matched by identity)';
}

/** What may be decided for a matched row: "Import new" only under review, "Update" only with a match. */
export function choicesFor(row: ImportRow): Decision[] {
  const out: Decision[] = ['skip'];
  if (row.status === 'needs_review') out.push('import_new');
  if (row.matched_id !== null && row.matched_id !== undefined) out.push('update');
  return out;
}

export const defaultDecisions = (rows: readonly ImportRow[]): Record<number, Decision> =>
  Object.fromEntries(rows.map((r) => [r.id, 'skip' as Decision]));

export function updateAll(rows: readonly ImportRow[], decisions: Record<number, Decision>): void {
  for (const r of rows) if (choicesFor(r).includes('update')) decisions[r.id] = 'update';
}

export function skipAll(rows: readonly ImportRow[], decisions: Record<number, Decision>): void {
  for (const r of rows) decisions[r.id] = 'skip';
}

/** Records a commit would write: every valid row and each matched row not skipped. */
export function recordCount(counts: ImportCounts, decisions: Record<number, Decision>): number {
  return counts.valid + Object.values(decisions).filter((d) => d !== 'skip').length;
}

export const progressPercent = (b: Pick<ImportBatch, 'processed' | 'total'>) =>
  b.total > 0 ? Math.round((b.processed / b.total) * 100) : 0;

export function completedTexts(
  batch: ImportBatch,
  typeLabel: string,
): { done: string; skipped: string | null } {
  const { duplicate, error } = batch.counts;
  return {
    done: `Imported ${batch.committed} ${typeLabel.toLowerCase()}.`,
    skipped: duplicate || error ? `${duplicate} skipped as duplicates, ${error} had errors. ` : null,
  };
}

// ---- Server calls ----

const batchPath = (id: number, action = '') => `master/imports/batch/${id}${action ? `/${action}` : ''}`;

export async function uploadImport(type: string, file: File): Promise<ImportBatch> {
  const body = new FormData();
  body.append('file', file, file.name);
  return (await api.post<{ data: ImportBatch }>(`master/imports/${type}`, body)).data.data;
}

export async function importBatch(id: number): Promise<ImportBatch> {
  return (await api.get<{ data: ImportBatch }>(batchPath(id))).data.data;
}

/** Rows of one status, first page (the drawer shows at most REVIEW_ROWS). */
export async function importRows(id: number, status: RowStatus): Promise<ImportRow[]> {
  const answer = await api.get<{ data: ImportRow[] }>(batchPath(id, 'rows'), {
    status,
    page: 1,
    per_page: REVIEW_ROWS,
  });
  return answer.data.data ?? [];
}

export async function commitImport(id: number, decisions: Record<number, Decision>): Promise<ImportBatch> {
  return (await api.post<{ data: ImportBatch }>(batchPath(id, 'commit'), { decisions })).data.data;
}

function download(path: string, fileName: string): Promise<void> {
  return triggerExport(
    () => api.get<Blob>(path, undefined, { responseType: 'blob', validateStatus: (s) => s < 500 }),
    fileName,
  );
}

export const downloadTemplate = (type: string) =>
  download(`master/imports/${type}/template`, `${type}-template.csv`);
export const downloadErrorRows = (type: string, id: number) =>
  download(batchPath(id, 'errors'), `${type}-import-errors.csv`);
