// The words every screen uses once statements have been handed to the server for sending.
import { toast } from '@/shared/notify';

export type Channel = 'whatsapp';
export const CHANNELS: Channel[] = ['whatsapp'];

export interface RecipientSummary {
  both: number;
  whatsapp_only: number;
  email_only: number;
  none: number;
}

export interface SendResult {
  queued: number;
  skipped: unknown[];
}

export type PreviewFn = (channels: Channel[]) => Promise<RecipientSummary>;
export type SendFn = (channels: Channel[]) => Promise<SendResult>;

const count = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) ? v : 0);

export function recipientCounts(summary: RecipientSummary): { recipients: number; skipped: number } {
  return {
    recipients: count(summary.both) + count(summary.whatsapp_only),
    skipped: count(summary.none) + count(summary.email_only),
  };
}

export function statementsQueuedText(result: SendResult): { summary: string; detail: string } {
  const n = count(result.queued);
  const k = Array.isArray(result.skipped) ? result.skipped.length : 0;
  let detail = `Queued ${n} ${n === 1 ? 'statement' : 'statements'} over WhatsApp`;
  if (k > 0) detail += ` · ${k} skipped (no WhatsApp number)`;
  return { summary: 'Statements queued', detail };
}

export function notifyStatementsQueued(result: SendResult): void {
  const { summary, detail } = statementsQueuedText(result);
  toast.success(summary, detail);
}
