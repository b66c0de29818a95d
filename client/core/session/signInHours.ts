// Watch over a user's permitted sign-in window: a warning banner in the last ten minutes and a
// sign-out when the window closes. The server refuses calls outside the window as well; this
// watch makes the end visible before work is lost.
import { ref } from 'vue';
import { DEFAULT_TIMEZONE, tenantTimeZone } from '@/shared/dates';
import { useSessionStore } from './store';
import type { SessionUser } from './types';

export const CHECK_INTERVAL_MS = 30_000;
const MINUTES_PER_DAY = 24 * 60;

/** Text of the banner across the top, or '' when none is shown. */
export const signInHoursBanner = ref('');

/** How the watch leaves the page when the window has closed (replaceable in tests). */
export const signInHoursNavigation = {
  toLogin(): void {
    window.location.assign('/login');
  },
};

function minutesOf(hhmm: string): number | null {
  const m = /^(\d{1,2}):(\d{2})/.exec(hhmm);
  return m ? Number(m[1]) * 60 + Number(m[2]) : null;
}

/** Minutes since midnight in the given time zone. */
export function minutesNowIn(timeZone: string, now: Date): number {
  const format = (zone: string) =>
    new Intl.DateTimeFormat('en-GB', { timeZone: zone, hour: '2-digit', minute: '2-digit', hourCycle: 'h23' })
      .formatToParts(now)
      .reduce<Record<string, string>>((acc, p) => ({ ...acc, [p.type]: p.value }), {});
  let parts: Record<string, string>;
  try {
    parts = format(timeZone);
  } catch {
    parts = format(DEFAULT_TIMEZONE); // an unknown zone name must not stop the watch
  }
  return Number(parts.hour) * 60 + Number(parts.minute);
}

/** "6:00 PM" from "18:00" (12-hour, no leading zero, 0 and 12 shown as 12). */
export function twelveHour(hhmm: string): string {
  const total = minutesOf(hhmm) ?? 0;
  const h = Math.floor(total / 60) % 24;
  const m = total % 60;
  return `${h % 12 === 0 ? 12 : h % 12}:${String(m).padStart(2, '0')} ${h < 12 ? 'AM' : 'PM'}`;
}

/**
 * Minutes left in the user's window, or null when the watch does not apply (no user, the owner,
 * no end time).
 */
export function minutesLeft(user: SessionUser | null, timeZone: string, now: Date): number | null {
  if (!user || user.is_owner || !user.login_to) return null;
  const end = minutesOf(user.login_to.slice(0, 5));
  if (end === null) return null;
  const current = minutesNowIn(timeZone, now);
  let left = end - current;
  // A window across midnight (22:00 to 06:00) is still open late in the evening.
  const start = user.login_from ? minutesOf(user.login_from.slice(0, 5)) : null;
  if (left <= 0 && start !== null && start > end && current >= start) left += MINUTES_PER_DAY;
  return left;
}

export function bannerText(loginTo: string, left: number): string {
  const minutes = left === 1 ? 'minute' : 'minutes';
  return `Your session ends at ${twelveHour(loginTo.slice(0, 5))} — ${left} ${minutes} remaining. Save your work.`;
}

/** Runs one check now; answers true when it signed the user out. */
export async function checkSignInHours(now: Date = new Date()): Promise<boolean> {
  const session = useSessionStore();
  const user = session.user;
  const left = minutesLeft(user, tenantTimeZone(), now);
  if (left === null || !user?.login_to) {
    signInHoursBanner.value = '';
    return false;
  }
  if (left <= 0) {
    signInHoursBanner.value = '';
    await session.clearAuth();
    signInHoursNavigation.toLogin();
    return true;
  }
  signInHoursBanner.value = left <= 10 ? bannerText(user.login_to, left) : '';
  return false;
}

/** Checks at once and every 30 seconds; answers the function that stops the watch. */
export function startSignInHoursWatch(): () => void {
  const run = () => {
    checkSignInHours().catch((e) => console.error('Sign-in hours check failed:', e));
  };
  run();
  const timer = setInterval(run, CHECK_INTERVAL_MS);
  return () => clearInterval(timer);
}
