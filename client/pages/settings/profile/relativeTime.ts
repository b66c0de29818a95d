// "5m ago" texts of the session list. Server stamps without an offset are UTC.
import { formatDate } from '@/shared/dates';

const MINUTE = 60_000;
const HOUR = 60 * MINUTE;
const DAY = 24 * HOUR;

const ZONELESS = /^(\d{4}-\d{2}-\d{2})[T ](\d{2}:\d{2}(?::\d{2})?)(\.\d{1,3})?\d*$/;

export function parseStamp(value: string): number {
  const m = ZONELESS.exec(value.trim());
  if (m) return Date.parse(`${m[1]}T${m[2]}${m[3] ?? ''}Z`);
  return Date.parse(value);
}

export function relativeTime(value: string | null | undefined, now: number = Date.now()): string {
  if (!value) return '';
  const at = parseStamp(value);
  if (Number.isNaN(at)) return '';
  const age = Math.max(0, now - at);
  if (age < MINUTE) return 'just now';
  if (age < HOUR) return `${Math.floor(age / MINUTE)}m ago`;
  if (age < DAY) return `${Math.floor(age / HOUR)}h ago`;
  if (age < 30 * DAY) return `${Math.floor(age / DAY)}d ago`;
  return formatDate(new Date(at));
}
