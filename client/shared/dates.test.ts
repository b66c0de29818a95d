import { afterEach, describe, expect, it } from 'vitest';
import {
  formatDate,
  formatDateTime,
  formatDateWithTime,
  formatTime,
  tenantTimeZone,
  toDateOnly,
} from './dates';

afterEach(() => localStorage.clear());

// 2024-01-15 18:45 UTC is 16/01/2024 00:15 in Kolkata and 15/01/2024 13:45 in New York.
const lateEvening = '2024-01-15T18:45:00Z';

describe('in the default zone (Asia/Kolkata)', () => {
  it.each([
    // value, formatDate, formatDateTime, formatTime, toDateOnly
    [lateEvening, '16/01/2024', '16/01/2024, 12:15 AM', '12:15 AM', '2024-01-16'],
    ['2024-01-15 18:45:00.123456', '16/01/2024', '16/01/2024, 12:15 AM', '12:15 AM', '2024-01-16'], // server stamp, UTC
    ['2024-07-01T09:05:00+05:30', '01/07/2024', '01/07/2024, 09:05 AM', '09:05 AM', '2024-07-01'],
    ['2024-07-01T06:30:00Z', '01/07/2024', '01/07/2024, 12:00 PM', '12:00 PM', '2024-07-01'],
    [Date.UTC(2024, 2, 31, 12, 0), '31/03/2024', '31/03/2024, 05:30 PM', '05:30 PM', '2024-03-31'],
    [new Date(Date.UTC(2023, 11, 31, 20, 0)), '01/01/2024', '01/01/2024, 01:30 AM', '01:30 AM', '2024-01-01'],
    ['2024-02-29', '29/02/2024', '29/02/2024, 12:00 AM', '12:00 AM', '2024-02-29'], // a calendar date stays put
    [null, 'N/A', 'N/A', '', null],
    ['', 'N/A', 'N/A', '', null],
    ['  ', 'N/A', 'N/A', '', null],
    ['not a date', 'Invalid Date', 'Invalid Date', '', null],
    ['2023-02-29', 'Invalid Date', 'Invalid Date', '', null],
    [new Date(Number.NaN), 'Invalid Date', 'Invalid Date', '', null],
  ])('%s', (value, date, dateTime, time, dateOnly) => {
    expect(formatDate(value)).toBe(date);
    expect(formatDateTime(value)).toBe(dateTime);
    expect(formatTime(value)).toBe(time);
    expect(toDateOnly(value)).toBe(dateOnly);
  });

  it.each([
    ['09:05', '09:05 AM'],
    ['00:00:00', '12:00 AM'],
    ['12:30', '12:30 PM'],
    ['23:59:59', '11:59 PM'],
    ['24:00', ''],
    ['9:7', ''],
  ])('reads the wall-clock time %s as written', (value, expected) => {
    expect(formatTime(value)).toBe(expected);
  });

  it('joins a date and a time only when the time is readable', () => {
    expect(formatDateWithTime('2024-04-01', '14:30:00')).toBe('01/04/2024, 02:30 PM');
    expect(formatDateWithTime('2024-04-01', null)).toBe('01/04/2024');
    expect(formatDateWithTime('2024-04-01', 'soon')).toBe('01/04/2024');
    expect(formatDateWithTime(null, '14:30')).toBe('N/A, 02:30 PM');
  });
});

describe('in the tenant zone from local storage', () => {
  it('follows "app_timezone" for instants but never moves calendar dates', () => {
    localStorage.setItem('app_timezone', 'America/New_York');
    expect(tenantTimeZone()).toBe('America/New_York');
    expect(formatDateTime(lateEvening)).toBe('15/01/2024, 01:45 PM');
    expect(toDateOnly(lateEvening)).toBe('2024-01-15');
    expect(formatDate('2024-01-16')).toBe('16/01/2024');
    expect(toDateOnly('2024-01-16')).toBe('2024-01-16');
  });

  it('falls back to Asia/Kolkata when the stored zone is unknown', () => {
    localStorage.setItem('app_timezone', 'Mars/Olympus');
    expect(tenantTimeZone()).toBe('Asia/Kolkata');
    expect(formatDateTime(lateEvening)).toBe('16/01/2024, 12:15 AM');
  });
});
