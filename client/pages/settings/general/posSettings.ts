/** The counter's business-wide settings ("admin/settings/pos"). */
export interface PosSettings {
  shift_mode: boolean;
  cash_count_mode: 'blind' | 'open';
  vertical_profile: '' | 'retail' | 'restaurant' | 'services';
  shift_schedule_enforced: boolean;
}

export const VERTICAL_PROFILES: { value: PosSettings['vertical_profile']; label: string }[] = [
  { value: '', label: 'Auto' },
  { value: 'retail', label: 'Retail' },
  { value: 'restaurant', label: 'Restaurant' },
  { value: 'services', label: 'Services' },
];

/** A stored group as the form holds it: a missing or unknown member takes its default. */
export function posSettingsFrom(raw: unknown): PosSettings {
  const r = (raw && typeof raw === 'object' ? raw : {}) as Record<string, unknown>;
  const profile = VERTICAL_PROFILES.find((p) => p.value === r.vertical_profile)?.value ?? '';
  return {
    shift_mode: r.shift_mode === true,
    cash_count_mode: r.cash_count_mode === 'open' ? 'open' : 'blind',
    vertical_profile: profile,
    shift_schedule_enforced: r.shift_schedule_enforced === true,
  };
}
