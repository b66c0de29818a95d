import { describe, expect, it } from 'vitest';
import { syncAgeText } from './syncAge';

describe('syncAgeText', () => {
  const at = '2025-06-01T10:00:00.000Z';
  const after = (seconds: number) => Date.parse(at) + seconds * 1000;
  it.each([
    [null, 0, 'not yet'],
    [at, -5, 'just now'],
    [at, 59.4, 'just now'],
    [at, 180, '3m ago'],
    [at, 59 * 60 + 40, '1h ago'],
    [at, 100 * 60, '2h ago'],
  ])('%s after %ss → %s', (last, seconds, text) => {
    expect(syncAgeText(last, after(seconds))).toBe(text);
  });
});
