// The user's support tickets on the ERP server, and the small rules the help drawer shows them by.
import { api } from '@/core/api/client';

export type TicketType = 'bug' | 'suggestion' | 'feature_request' | 'support';
export type TicketStatus = 'open' | 'in_progress' | 'resolved' | 'closed';

export interface TicketReply {
  /** "owner" is the support side; anything else is the user. */
  side: string;
  message: string;
  created_at: string;
}

export interface SupportTicket {
  id: number;
  type: TicketType;
  subject: string;
  message: string;
  status: TicketStatus;
  created_at: string;
  close_reason?: string | null;
  replies: TicketReply[];
}

export interface NewTicket {
  type: TicketType;
  subject: string;
  message: string;
  page_url: string;
  browser_info: string;
  screen_size: string;
  devtools_open: boolean;
  screenshot: string | null;
}

export const TYPE_LABELS: Record<string, string> = {
  bug: 'Bug',
  suggestion: 'Suggestion',
  feature_request: 'Feature',
  support: 'Support',
};

export const STATUS_LABELS: Record<string, string> = {
  open: 'Open',
  in_progress: 'In Progress',
  resolved: 'Resolved',
  closed: 'Closed',
};

export const MAX_SCREENSHOT_BYTES = 2 * 1024 * 1024;
export const MAX_REPLY_LENGTH = 5000;

export async function listTickets(status?: TicketStatus): Promise<SupportTicket[]> {
  const { data } = await api.get('support/tickets', status ? { status } : undefined);
  const tickets = data?.data?.tickets ?? data?.tickets;
  return Array.isArray(tickets) ? (tickets as SupportTicket[]) : [];
}

export async function createTicket(ticket: NewTicket): Promise<void> {
  await api.post('support/tickets', ticket);
}

export async function replyToTicket(id: number, message: string): Promise<void> {
  await api.post(`support/tickets/${id}/replies`, { message });
}

const seenKey = (id: number) => `support_seen_${id}`;

function time(text: string | null | undefined): number {
  if (!text) return NaN;
  // "YYYY-MM-DD HH:MM:SS" without a zone is read as the ISO form it abbreviates.
  return Date.parse(text.includes('T') ? text : text.replace(' ', 'T'));
}

/** The newest reply from support, or null when support has not answered. */
export function latestSupportReply(ticket: SupportTicket): TicketReply | null {
  let latest: TicketReply | null = null;
  for (const r of ticket.replies ?? []) {
    if (r.side === 'owner' && (!latest || time(r.created_at) > time(latest.created_at))) latest = r;
  }
  return latest;
}

/** True when support answered after the user last opened the ticket on this device. */
export function isUnread(ticket: SupportTicket, storage: Storage = localStorage): boolean {
  const reply = latestSupportReply(ticket);
  if (!reply) return false;
  const seen = time(storage.getItem(seenKey(ticket.id)));
  return Number.isNaN(seen) || time(reply.created_at) > seen;
}

/** Remembers that the user has read the ticket up to support's latest reply. */
export function markSeen(ticket: SupportTicket, storage: Storage = localStorage): void {
  const reply = latestSupportReply(ticket);
  if (reply) storage.setItem(seenKey(ticket.id), reply.created_at);
}

/** "<browser> <version>" from a user-agent text, or "Unknown". */
export function browserInfo(userAgent: string): string {
  for (const word of ['Chrome', 'Firefox', 'Safari', 'Edge', 'OPR', 'Opera']) {
    const m = new RegExp(`${word}[/ ]([\\w.]+)`).exec(userAgent);
    if (m) return `${word === 'OPR' ? 'Opera' : word} ${m[1]}`;
  }
  return 'Unknown';
}

export function devtoolsOpen(
  w: Pick<Window, 'outerWidth' | 'outerHeight' | 'innerWidth' | 'innerHeight'>,
): boolean {
  return w.outerWidth - w.innerWidth > 160 || w.outerHeight - w.innerHeight > 160;
}

/** Why a picked file cannot be the screenshot, or null when it can. */
export function screenshotProblem(file: Pick<File, 'type' | 'size'>): string | null {
  if (!file.type.startsWith('image/')) return 'Only image files are supported.';
  if (file.size > MAX_SCREENSHOT_BYTES) {
    return `Image too large (${(file.size / (1024 * 1024)).toFixed(1)} MB). Max is 2 MB.`;
  }
  return null;
}

/** The file's content in Base64, without the data-URL prefix. */
export function readAsBase64(file: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(String(reader.result).replace(/^data:[^,]*,/, ''));
    reader.onerror = () => reject(reader.error);
    reader.readAsDataURL(file);
  });
}

const dateFormat = new Intl.DateTimeFormat('en-IN', { day: 'numeric', month: 'short', year: 'numeric' });
const dateTimeFormat = new Intl.DateTimeFormat('en-IN', {
  day: 'numeric',
  month: 'short',
  year: 'numeric',
  hour: 'numeric',
  minute: '2-digit',
});

/** "16 Dec 2025"; the text itself when it is not a date. */
export function ticketDate(text: string): string {
  const t = time(text);
  return Number.isNaN(t) ? text : dateFormat.format(t);
}

export function ticketDateTime(text: string): string {
  const t = time(text);
  return Number.isNaN(t) ? text : dateTimeFormat.format(t);
}
