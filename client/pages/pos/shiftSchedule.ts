// Shift windows and the roster: texts and the bodies the schedule screen sends.

export interface ShiftWindow {
  id: number;
  name: string;
  start_time: string;
  end_time: string;
  warn_minutes: number | null;
  is_active: boolean;
}

export interface RosterEntry {
  id: number;
  user_id: number;
  user?: { name?: string } | null;
  shift_template_id: number;
  template?: { name?: string; start_time?: string; end_time?: string } | null;
  days_of_week: number[];
  effective_from: string | null;
  effective_to: string | null;
  is_active: boolean;
}

export const WEEKDAYS = ['Sun', 'Mon', 'Tue', 'Wed', 'Thu', 'Fri', 'Sat'];

/** "HH:MM" of a stored time; seconds are dropped. */
export function hhmm(time: string | null | undefined): string {
  return (time ?? '').slice(0, 5);
}

/** A window ending at or before its start runs overnight. */
export function isOvernight(start: string, end: string): boolean {
  return hhmm(end) <= hhmm(start);
}

export function windowText(w: Pick<ShiftWindow, 'start_time' | 'end_time'>): string {
  return `${hhmm(w.start_time)} – ${hhmm(w.end_time)}`;
}

export function daysText(days: readonly number[] | null | undefined): string {
  const sorted = [...new Set(days ?? [])].filter((d) => d >= 0 && d <= 6).sort((a, b) => a - b);
  return sorted.length ? sorted.map((d) => WEEKDAYS[d]).join(', ') : '—';
}

export function effectiveText(from: string | null, to: string | null): string {
  if (!from && !to) return 'Always';
  return `${from ?? '…'} → ${to ?? '…'}`;
}

export function userText(e: RosterEntry): string {
  return e.user?.name || `#${e.user_id}`;
}

export function shiftText(e: RosterEntry): string {
  const t = e.template;
  if (!t) return '';
  return `${t.name ?? ''} · ${hhmm(t.start_time)}–${hhmm(t.end_time)}`;
}

export interface WindowForm {
  name: string;
  start_time: string;
  end_time: string;
  warn_minutes: number | null;
  is_active: boolean;
}

export function newWindowForm(): WindowForm {
  return { name: '', start_time: '09:00', end_time: '18:00', warn_minutes: 10, is_active: true };
}

/** The body of a window save, or the message that stops it. */
export function windowBody(f: WindowForm): { error: string } | { body: Record<string, unknown> } {
  if (!f.name.trim()) return { error: 'Name is required.' };
  if (!f.start_time || !f.end_time) return { error: 'Start and end are required.' };
  return {
    body: {
      name: f.name.trim(),
      start_time: hhmm(f.start_time),
      end_time: hhmm(f.end_time),
      warn_minutes: f.warn_minutes === null || Number.isNaN(f.warn_minutes) ? 10 : f.warn_minutes,
      is_active: f.is_active,
    },
  };
}

export interface AssignmentForm {
  user_id: number | null;
  shift_template_id: number | null;
  days_of_week: number[];
  effective_from: string | null;
  effective_to: string | null;
  is_active: boolean;
}

export function newAssignmentForm(): AssignmentForm {
  return {
    user_id: null,
    shift_template_id: null,
    days_of_week: [1, 2, 3, 4, 5],
    effective_from: null,
    effective_to: null,
    is_active: true,
  };
}

export function assignmentBody(f: AssignmentForm): { error: string } | { body: Record<string, unknown> } {
  if (f.user_id === null) return { error: 'Select a user.' };
  if (f.shift_template_id === null) return { error: 'Select a window.' };
  if (!f.days_of_week.length) return { error: 'Pick at least one day.' };
  return {
    body: {
      user_id: f.user_id,
      shift_template_id: f.shift_template_id,
      days_of_week: [...f.days_of_week].sort((a, b) => a - b),
      effective_from: f.effective_from || null,
      effective_to: f.effective_to || null,
      is_active: f.is_active,
    },
  };
}
