// Server calls of bulk printing: find documents across types, render them together, download,
// and send them to the parties as statements.
import { api } from '@/core/api/client';
import { fileNameFrom, saveBlob } from '@/core/api/download';
import type { Channel, RecipientSummary, SendResult } from '@/core/statements/sendOutcome';
import { paperFields, type BulkPaper } from './bulkPaper';

export interface BulkDocument {
  type: string;
  id: number;
  type_label: string;
  number: string | null;
  date: string | null;
  party_id: number;
  party_name: string;
  warehouse_name: string | null;
  amount: number;
  rowKey?: string;
}

export interface BulkRef {
  type: string;
  id: number;
  party_id: number;
  party_name: string;
  number: string | null;
}

export interface BulkFilters {
  types: string[];
  party_ids?: number[];
  warehouse_ids?: number[];
  date_from: string | null;
  date_to: string | null;
}

export interface BulkSearchResult {
  documents: BulkDocument[];
  total: number;
  truncated: boolean;
}

export type DownloadMode = 'combined' | 'per_party' | 'separate';

export const JOB_KEY = 'tulvar-bulk-print-job';
const RENDER_TIMEOUT = 300_000;

export interface BulkJob {
  refs: BulkRef[];
  truncated: boolean;
}

export function storeJob(job: BulkJob): void {
  localStorage.setItem(JOB_KEY, JSON.stringify(job));
}

/** The stored job; anything unreadable counts as an empty one. */
export function readJob(): BulkJob {
  try {
    const job = JSON.parse(localStorage.getItem(JOB_KEY) ?? 'null');
    if (job && Array.isArray(job.refs)) return { refs: job.refs, truncated: job.truncated === true };
  } catch {
    // falls through to the empty job
  }
  return { refs: [], truncated: false };
}

const slugOrNull = (slug: string | null | undefined) => (slug ? slug : null);

export const bulkPrintApi = {
  async options(): Promise<{ label: string; value: string }[]> {
    return (await api.get('print/bulk/options')).data.data.document_types;
  },
  async search(filters: BulkFilters): Promise<BulkSearchResult> {
    const result: BulkSearchResult = (await api.post('print/bulk/search', filters)).data.data;
    result.documents = result.documents.map((d) => ({ ...d, rowKey: `${d.type}:${d.id}` }));
    return result;
  },
  async renderHtml(refs: BulkRef[], size: string, slug: string | null): Promise<string> {
    const body = { documents: refs, output: 'html', mode: 'combined', size, slug: slugOrNull(slug) };
    return (await api.post('print/bulk/render', body, { timeout: RENDER_TIMEOUT })).data.data.html;
  },
  async download(refs: BulkRef[], mode: DownloadMode, size: string, slug: string | null, paper: BulkPaper) {
    const body = {
      documents: refs,
      mode,
      output: mode === 'combined' ? 'pdf' : 'zip',
      size,
      slug: slugOrNull(slug),
      ...paperFields(paper),
    };
    const answer = await api.post<Blob>('print/bulk/render', body, {
      responseType: 'blob',
      timeout: RENDER_TIMEOUT,
    });
    const name =
      fileNameFrom(answer.headers['content-disposition']) ??
      (mode === 'combined' ? 'documents.pdf' : 'documents.zip');
    saveBlob(answer.data, name);
  },
  async printBlob(refs: BulkRef[], size: string, slug: string | null, paper: BulkPaper): Promise<Blob> {
    const body = {
      documents: refs,
      mode: 'combined',
      output: 'pdf',
      size,
      slug: slugOrNull(slug),
      ...paperFields(paper),
    };
    return (
      await api.post<Blob>('print/bulk/render', body, { responseType: 'blob', timeout: RENDER_TIMEOUT })
    ).data;
  },
  async previewStatements(
    refs: BulkRef[],
    channels: Channel[],
    slug: string | null,
  ): Promise<RecipientSummary> {
    const body = { documents: refs, channels, slug: slugOrNull(slug) };
    return (await api.post('print/bulk/statements/preview', body)).data.data;
  },
  async sendStatements(
    refs: BulkRef[],
    channels: Channel[],
    slug: string | null,
    mode: 'combined' | 'separate' = 'combined',
  ): Promise<SendResult> {
    const body = { documents: refs, channels, slug: slugOrNull(slug), mode };
    return (await api.post('print/bulk/statements/send', body)).data.data;
  },
  async previewStatementsByFilters(filters: BulkFilters, channels: Channel[]): Promise<RecipientSummary> {
    return (await api.post('print/bulk/statements/preview-by-filters', { ...filters, channels })).data.data;
  },
  async sendStatementsByFilters(
    filters: BulkFilters,
    channels: Channel[],
    slug: string | null,
    mode: 'combined' | 'separate' = 'combined',
  ): Promise<SendResult> {
    const body = { ...filters, channels, slug: slugOrNull(slug), mode };
    return (await api.post('print/bulk/statements/send-by-filters', body)).data.data;
  },
};
