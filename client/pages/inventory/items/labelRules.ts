// The barcode-label sheet: the dialog's settings, its rows and the body of "print/item-labels".
export type LabelFormat = 'a4_grid' | 'label_roll';

export interface LabelSettings {
  format: LabelFormat;
  columns: 2 | 3 | 4;
  labelWidth: number;
  labelHeight: number;
  showName: boolean;
  showPrice: boolean;
  showStore: boolean;
}

export interface LabelRow {
  id: number | string;
  name: string;
  code: string;
  copies: number;
}

export const NO_CODE = '— no code —';

export const emptyLabelSettings = (): LabelSettings => ({
  format: 'a4_grid',
  columns: 3,
  labelWidth: 50,
  labelHeight: 25,
  showName: true,
  showPrice: true,
  showStore: false,
});

const text = (v: unknown) => (typeof v === 'string' ? v.trim() : '');

/** One row per item: its barcode, else its SKU, else the no-code mark; one copy. */
export function labelRowsOf(items: readonly Record<string, unknown>[]): LabelRow[] {
  return items.map((it) => ({
    id: it.id as number | string,
    name: text(it.name),
    code: text(it.barcode) || text(it.sku) || NO_CODE,
    copies: 1,
  }));
}

const within = (v: number, lo: number, hi: number, fallback: number) =>
  Number.isFinite(v) ? Math.min(hi, Math.max(lo, Math.round(v))) : fallback;

/** The request body; rows without a code are left out (the server would skip them too). */
export function labelBody(settings: LabelSettings, rows: readonly LabelRow[]): Record<string, unknown> {
  const roll = settings.format === 'label_roll';
  return {
    format: settings.format,
    items: rows
      .filter((r) => r.code !== NO_CODE)
      .map((r) => ({ id: r.id, copies: within(r.copies, 1, 200, 1) })),
    ...(roll
      ? {
          label_width: within(settings.labelWidth, 20, 210, 50),
          label_height: within(settings.labelHeight, 10, 297, 25),
        }
      : { columns: settings.columns }),
    show_name: settings.showName,
    show_price: settings.showPrice,
    show_store: settings.showStore,
  };
}
