// The rules behind CreatableInput, kept apart from the component so they read (and test) plainly.

export interface CreatableOption {
  value: string | number;
  label: string;
  /** Text searched instead of the label, e.g. name, SKU and company together. */
  searchText?: string | null;
  /** Codes a barcode scan may carry; matched whole, ignoring case and surrounding spaces. */
  barcode?: string | null;
  sku?: string | null;
  disabled?: boolean;
}

/** Options whose search text or label contains the query, ignoring case. */
export function filterOptions<T extends CreatableOption>(options: readonly T[], query: string): T[] {
  const q = query.trim().toLowerCase();
  if (!q) return [...options];
  return options.filter(
    (o) => (o.searchText ?? '').toLowerCase().includes(q) || o.label.toLowerCase().includes(q),
  );
}

/** True when no option is already called `text`, so offering to create it makes sense. */
export function canCreate(options: readonly CreatableOption[], text: string): boolean {
  const t = text.trim().toLowerCase();
  return t !== '' && !options.some((o) => o.label.trim().toLowerCase() === t);
}

/** The option whose barcode or SKU is exactly `code` (any case, trimmed). */
export function findByCode<T extends CreatableOption>(options: readonly T[], code: string): T | undefined {
  const c = code.trim().toLowerCase();
  if (!c) return undefined;
  const same = (v: string | null | undefined) => (v ?? '').trim().toLowerCase() === c;
  return options.find((o) => same(o.barcode) || same(o.sku));
}

// A barcode scanner types like a very fast keyboard: a burst of keys a few milliseconds apart.
export const SCAN_MIN_KEYS = 3;
export const SCAN_MAX_AVG_INTERVAL_MS = 35;

/** Times the keystrokes of one entry to tell a scanner from a person. */
export class KeystrokeTimer {
  private first = 0;
  private last = 0;
  private count = 0;

  record(at: number): void {
    if (this.count === 0) this.first = at;
    this.last = at;
    this.count += 1;
  }

  reset(): void {
    this.count = 0;
  }

  looksScanned(): boolean {
    if (this.count < SCAN_MIN_KEYS) return false;
    return (this.last - this.first) / (this.count - 1) <= SCAN_MAX_AVG_INTERVAL_MS;
  }
}

export const MIN_SPACE_BELOW_PX = 200;

/** The list opens upward when little room is left below the field and more is above. */
export function opensUpward(spaceBelow: number, spaceAbove: number): boolean {
  return spaceBelow < MIN_SPACE_BELOW_PX && spaceAbove > spaceBelow;
}
