// Dates as the tenant reads them: DD/MM/YYYY and 12-hour times in the tenant's time zone.
//
// Three kinds of value arrive here:
// - calendar dates "YYYY-MM-DD" (document dates, periods): shown as written, never moved by a zone;
// - wall-clock times "HH:mm" or "HH:mm:ss" (shift and sign-in hours): shown as written;
// - instants: Date objects, epoch milliseconds and date-time texts. A date-time text without an
//   offset ("2024-01-15 10:30:00.123456") is UTC, which is how the server and the sales outbox
//   write their stamps; the browser would otherwise read it as its own local time.

export const TIMEZONE_KEY = 'app_timezone';
export const DEFAULT_TIMEZONE = 'Asia/Kolkata';

export type DateInput = Date | string | number | null | undefined;

interface Parts {
  year: number;
  month: number;
  day: number;
  hour: number;
  minute: number;
}

type Parsed =
  | { kind: 'empty' }
  | { kind: 'invalid' }
  | { kind: 'calendar'; year: number; month: number; day: number }
  | { kind: 'clock'; hour: number; minute: number }
  | { kind: 'instant'; ms: number };

const CALENDAR = /^(\d{4})-(\d{2})-(\d{2})$/;
const CLOCK = /^(\d{1,2}):(\d{2})(?::(\d{2})(?:\.\d+)?)?$/;
const ZONELESS = /^(\d{4})-(\d{2})-(\d{2})[T ](\d{2}):(\d{2})(?::(\d{2})(\.\d+)?)?$/;

export function tenantTimeZone(): string {
  try {
    const stored = localStorage.getItem(TIMEZONE_KEY);
    if (stored && formatterFor(stored)) return stored;
  } catch {
    // Storage can be unavailable (private modes); the default zone still works.
  }
  return DEFAULT_TIMEZONE;
}

const formatters = new Map<string, Intl.DateTimeFormat | null>();

// One formatter per zone; null marks a zone name this engine does not know.
function formatterFor(zone: string): Intl.DateTimeFormat | null {
  if (!formatters.has(zone)) {
    let f: Intl.DateTimeFormat | null = null;
    try {
      f = new Intl.DateTimeFormat('en-US', {
        timeZone: zone,
        year: 'numeric',
        month: '2-digit',
        day: '2-digit',
        hour: '2-digit',
        minute: '2-digit',
        hourCycle: 'h23',
      });
    } catch {
      f = null;
    }
    formatters.set(zone, f);
  }
  return formatters.get(zone) ?? null;
}

function validCalendar(year: number, month: number, day: number): boolean {
  const d = new Date(Date.UTC(year, month - 1, day));
  return d.getUTCFullYear() === year && d.getUTCMonth() === month - 1 && d.getUTCDate() === day;
}

function parse(value: DateInput): Parsed {
  if (value === null || value === undefined || value === '') return { kind: 'empty' };
  if (value instanceof Date) {
    const ms = value.getTime();
    return Number.isNaN(ms) ? { kind: 'invalid' } : { kind: 'instant', ms };
  }
  if (typeof value === 'number') {
    return Number.isFinite(value) ? { kind: 'instant', ms: value } : { kind: 'invalid' };
  }
  const text = String(value).trim();
  if (text === '') return { kind: 'empty' };

  let m = CALENDAR.exec(text);
  if (m) {
    const [year, month, day] = [Number(m[1]), Number(m[2]), Number(m[3])];
    return validCalendar(year, month, day) ? { kind: 'calendar', year, month, day } : { kind: 'invalid' };
  }
  m = CLOCK.exec(text);
  if (m) {
    const [hour, minute, second] = [Number(m[1]), Number(m[2]), Number(m[3] ?? 0)];
    return hour < 24 && minute < 60 && second < 60 ? { kind: 'clock', hour, minute } : { kind: 'invalid' };
  }
  m = ZONELESS.exec(text);
  if (m) {
    const [year, month, day] = [Number(m[1]), Number(m[2]), Number(m[3])];
    const [hour, minute, second] = [Number(m[4]), Number(m[5]), Number(m[6] ?? 0)];
    const millis = m[7] ? Math.floor(Number(m[7]) * 1000) : 0;
    if (!validCalendar(year, month, day) || hour > 23 || minute > 59 || second > 59)
      return { kind: 'invalid' };
    return { kind: 'instant', ms: Date.UTC(year, month - 1, day, hour, minute, second, millis) };
  }
  const ms = Date.parse(text);
  return Number.isNaN(ms) ? { kind: 'invalid' } : { kind: 'instant', ms };
}

function partsOf(p: Parsed): Parts | null {
  switch (p.kind) {
    case 'calendar':
      return { year: p.year, month: p.month, day: p.day, hour: 0, minute: 0 };
    case 'instant': {
      const f = formatterFor(tenantTimeZone());
      if (!f) return null;
      const out: Record<string, number> = {};
      for (const part of f.formatToParts(new Date(p.ms))) {
        if (part.type !== 'literal') out[part.type] = Number(part.value);
      }
      // Some engines still write midnight as 24 under h23.
      return { year: out.year, month: out.month, day: out.day, hour: out.hour % 24, minute: out.minute };
    }
    default:
      return null;
  }
}

const pad = (n: number, width = 2) => String(n).padStart(width, '0');

function dateText(p: Parts): string {
  return `${pad(p.day)}/${pad(p.month)}/${pad(p.year, 4)}`;
}

function clockText(hour: number, minute: number): string {
  const h12 = hour % 12 === 0 ? 12 : hour % 12;
  return `${pad(h12)}:${pad(minute)} ${hour < 12 ? 'AM' : 'PM'}`;
}

/** DD/MM/YYYY; "N/A" when empty, "Invalid Date" when unreadable. */
export function formatDate(value: DateInput): string {
  const p = parse(value);
  if (p.kind === 'empty') return 'N/A';
  const parts = partsOf(p);
  return parts ? dateText(parts) : 'Invalid Date';
}

const MONTHS = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];

/** 05 Apr 2025, as document windows read; "N/A" when empty, "Invalid Date" when unreadable. */
export function formatLongDate(value: DateInput): string {
  const p = parse(value);
  if (p.kind === 'empty') return 'N/A';
  const parts = partsOf(p);
  return parts ? `${pad(parts.day)} ${MONTHS[parts.month - 1]} ${parts.year}` : 'Invalid Date';
}

/** DD/MM/YYYY, hh:mm AM; "N/A" when empty, "Invalid Date" when unreadable. */
export function formatDateTime(value: DateInput): string {
  const p = parse(value);
  if (p.kind === 'empty') return 'N/A';
  const parts = partsOf(p);
  return parts ? `${dateText(parts)}, ${clockText(parts.hour, parts.minute)}` : 'Invalid Date';
}

/** hh:mm AM; empty text when empty or unreadable. */
export function formatTime(value: DateInput): string {
  const p = parse(value);
  if (p.kind === 'clock') return clockText(p.hour, p.minute);
  const parts = partsOf(p);
  return parts ? clockText(parts.hour, parts.minute) : '';
}

/** The date, then ", " and the time when the time is readable. */
export function formatDateWithTime(date: DateInput, time: DateInput): string {
  const t = formatTime(time);
  return t ? `${formatDate(date)}, ${t}` : formatDate(date);
}

/** The calendar date YYYY-MM-DD in the tenant's zone; null when empty or unreadable. */
export function toDateOnly(value: DateInput): string | null {
  const parts = partsOf(parse(value));
  return parts ? `${pad(parts.year, 4)}-${pad(parts.month)}-${pad(parts.day)}` : null;
}
