import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createPinia, setActivePinia } from 'pinia';
import { getAccessToken } from '@/core/api/credentials';
import { minutesLeft, signInHoursBanner, signInHoursNavigation, startSignInHoursWatch } from './signInHours';
import { useSessionStore } from './store';
import type { SessionUser } from './types';

vi.mock('@/core/api/client', () => ({ api: {}, setDefaultAuthorization: vi.fn() }));

const evening = (fields: Partial<SessionUser> = {}): SessionUser => ({
  id: 4,
  name: 'Evening Accountant',
  email: 'evening@demo.test',
  phone: null,
  is_owner: false,
  tenant_id: 1,
  back_date_limit: null,
  future_date_limit: null,
  login_from: '09:00:00',
  login_to: '18:00:00',
  ...fields,
});

/** A moment at the given wall-clock time in India (UTC+05:30). */
const ist = (hhmm: string) => new Date(`2024-06-10T${hhmm}:00+05:30`);

let toLogin: ReturnType<typeof vi.spyOn>;
let stop: () => void = () => {};

beforeEach(() => {
  setActivePinia(createPinia());
  localStorage.clear();
  localStorage.setItem('app_timezone', 'Asia/Kolkata');
  signInHoursBanner.value = '';
  toLogin = vi.spyOn(signInHoursNavigation, 'toLogin').mockImplementation(() => {});
  vi.useFakeTimers();
});

afterEach(() => {
  stop();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

async function signIn(user: SessionUser) {
  await useSessionStore().startSession(user, 'a1', 'r1');
}

describe('sign-in hours watch', () => {
  it.each([
    ['17:49', ''],
    ['17:50', 'Your session ends at 6:00 PM — 10 minutes remaining. Save your work.'],
    ['17:58', 'Your session ends at 6:00 PM — 2 minutes remaining. Save your work.'],
    ['17:59', 'Your session ends at 6:00 PM — 1 minute remaining. Save your work.'],
  ])('at %s the banner reads "%s"', async (time, text) => {
    vi.setSystemTime(ist(time));
    await signIn(evening());
    stop = startSignInHoursWatch();
    await vi.advanceTimersByTimeAsync(0);
    expect(signInHoursBanner.value).toBe(text);
    expect(toLogin).not.toHaveBeenCalled();
  });

  it('signs out at the first check at or after the end of the window', async () => {
    vi.setSystemTime(new Date(ist('17:59').getTime() + 45_000)); // 17:59:45
    await signIn(evening());
    stop = startSignInHoursWatch();
    await vi.advanceTimersByTimeAsync(0);
    expect(signInHoursBanner.value).toContain('1 minute remaining');
    await vi.advanceTimersByTimeAsync(30_000); // 18:00:15
    expect(toLogin).toHaveBeenCalledTimes(1);
    expect(useSessionStore().isAuthenticated).toBe(false);
    expect(getAccessToken()).toBeNull();
    expect(signInHoursBanner.value).toBe('');
  });

  it.each([
    [
      'midnight is written as 12, across midnight',
      evening({ login_from: '20:00', login_to: '00:05' }),
      '23:56',
      '12:05 AM',
    ],
    ['afternoon hours without a leading zero', evening({ login_to: '13:07:00' }), '13:00', '1:07 PM'],
  ])('%s', async (_label, user, time, shown) => {
    vi.setSystemTime(ist(time));
    await signIn(user);
    stop = startSignInHoursWatch();
    await vi.advanceTimersByTimeAsync(0);
    expect(signInHoursBanner.value).toContain(`ends at ${shown} —`);
  });

  it('leaves the owner and users without an end time alone', async () => {
    vi.setSystemTime(ist('19:00'));
    await signIn(evening({ is_owner: true }));
    stop = startSignInHoursWatch();
    await vi.advanceTimersByTimeAsync(30_000);
    expect(toLogin).not.toHaveBeenCalled();
    expect(minutesLeft(evening({ login_to: null }), 'Asia/Kolkata', ist('19:00'))).toBeNull();
  });

  it('reads the time in the tenant zone, and keeps a window across midnight open in the evening', () => {
    const night = evening({ login_from: '22:00', login_to: '06:00' });
    expect(minutesLeft(night, 'Asia/Kolkata', ist('23:00'))).toBe(7 * 60);
    expect(minutesLeft(night, 'Asia/Kolkata', ist('05:55'))).toBe(5);
    expect(minutesLeft(evening(), 'UTC', ist('17:55'))).toBe(18 * 60 - (12 * 60 + 25));
  });
});
