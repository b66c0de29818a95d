import { describe, expect, it } from 'vitest';
import { posSettingsFrom } from './posSettings';

describe('posSettingsFrom', () => {
  it.each([
    [
      null,
      { shift_mode: false, cash_count_mode: 'blind', vertical_profile: '', shift_schedule_enforced: false },
    ],
    [
      {
        shift_mode: true,
        cash_count_mode: 'open',
        vertical_profile: 'restaurant',
        shift_schedule_enforced: true,
      },
      {
        shift_mode: true,
        cash_count_mode: 'open',
        vertical_profile: 'restaurant',
        shift_schedule_enforced: true,
      },
    ],
    // A missing profile reads as Auto; unknown values and wrong types take the defaults.
    [
      { shift_mode: 'true', cash_count_mode: 'loud', vertical_profile: null },
      { shift_mode: false, cash_count_mode: 'blind', vertical_profile: '', shift_schedule_enforced: false },
    ],
  ])('%j', (raw, expected) => {
    expect(posSettingsFrom(raw)).toEqual(expected);
  });
});
