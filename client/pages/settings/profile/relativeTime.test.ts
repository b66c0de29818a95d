import { describe, expect, it } from 'vitest';
import { relativeTime } from './relativeTime';

const now = Date.parse('2024-06-10T12:00:00Z');

describe('relativeTime', () => {
  it.each([
    ['2024-06-10 11:59:30.123456', 'just now'],
    ['2024-06-10 11:15:00.000000', '45m ago'],
    ['2024-06-10T02:00:00Z', '10h ago'],
    ['2024-05-12 12:00:00', '29d ago'],
    ['2024-05-01 12:00:00', '01/05/2024'],
    ['', ''],
    ['soon', ''],
  ])('%s → "%s"', (stamp, text) => {
    expect(relativeTime(stamp, now)).toBe(text);
  });
});
