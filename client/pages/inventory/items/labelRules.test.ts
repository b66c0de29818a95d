import { describe, expect, it } from 'vitest';
import { emptyLabelSettings, labelBody, labelRowsOf, NO_CODE } from './labelRules';

describe('barcode labels', () => {
  const rows = labelRowsOf([
    { id: 1, name: 'Rice', barcode: '8901', sku: 'SKU-1' },
    { id: 2, name: 'Dal', barcode: '', sku: 'SKU-2' },
    { id: 3, name: 'Loose Salt', barcode: null, sku: ' ' },
  ]);

  it('shows the barcode, else the SKU, else the no-code mark', () => {
    expect(rows.map((r) => r.code)).toEqual(['8901', 'SKU-2', NO_CODE]);
  });

  it.each([
    ['a4 grid', emptyLabelSettings(), { columns: 3 }],
    [
      'label roll, sizes kept in range',
      { ...emptyLabelSettings(), format: 'label_roll' as const, labelWidth: 500, labelHeight: 5 },
      { label_width: 210, label_height: 10 },
    ],
  ])('%s: skips rows without a code and keeps copies in 1..200', (_, settings, sizes) => {
    const body = labelBody(settings, [{ ...rows[0]!, copies: 0 }, { ...rows[1]!, copies: 900 }, rows[2]!]);
    expect(body).toEqual({
      format: settings.format,
      items: [
        { id: 1, copies: 1 },
        { id: 2, copies: 200 },
      ],
      ...sizes,
      show_name: true,
      show_price: true,
      show_store: false,
    });
  });
});
