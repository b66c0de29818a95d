import { describe, expect, it } from 'vitest';
import { catalogueEntry, type ItemRecord } from '@/shared/documentFigures';
import {
  discOnMrpCell,
  draftFor,
  draftUnit,
  emptyDraft,
  fillerRows,
  itemPickOptions,
  keepUnchanged,
  lineFromDraft,
  lineWithQuantity,
  lineWithTax,
  lineWithUnit,
  mrpCell,
  repriced,
  taxCell,
  unknownCodeOutcome,
} from './lines';
import { balanceLine } from './totals';

const taxes = [
  { id: 10, name: 'GST 5%', rate: 5 },
  { id: 11, name: 'GST 18%', rate: 18 },
];
const record = (over: Partial<ItemRecord>): ItemRecord => ({
  id: 1,
  name: 'Soap',
  sku: 'SP-1',
  barcode: '890',
  units: [
    { unit_id: 1, is_base: true, conversion_rate: 1, unit: { id: 1, name: 'pc' } },
    { unit_id: 2, conversion_rate: 12, unit: { id: 2, name: 'box' } },
  ],
  tax: { id: 11, name: 'GST 18%', rate: 18 },
  prices: [{ price_category_id: 4, sale_price: 8, tax_id: 10 }],
  mrp: 10,
  ...over,
});
const soap = catalogueEntry(record({}), taxes);
const inclusive = catalogueEntry(
  record({ id: 2, name: 'Oil', sku: 'OIL', barcode: null, is_tax_inclusive: true, mrp: 118 }),
  taxes,
);
const retired = catalogueEntry(record({ id: 3, name: 'Old', is_active: false }), taxes);

describe('the entry row', () => {
  it('lists active items, and only what the warehouse holds once known', () => {
    expect(itemPickOptions([soap, inclusive, retired], null).map((o) => o.value)).toEqual([1, 2]);
    expect(itemPickOptions([soap, inclusive, retired], new Set([2, 3])).map((o) => o.value)).toEqual([2]);
  });

  it('a chosen item, a unit change and the rate make the line that is added', () => {
    let draft = draftFor(soap, null);
    expect(draft).toMatchObject({ item_id: 1, quantity: 1, unit_id: 1, unit_price: 10, tax_id: 11 });
    draft = { ...draftUnit(draft, soap, 2), quantity: '2' };
    expect(draft).toMatchObject({ unit_id: 2, unit_price: 120, conversion_rate: 12 });
    const line = lineFromDraft(draft, soap, 'k1');
    expect(line).toEqual({
      key: 'k1',
      item_id: 1,
      unit_id: 2,
      quantity: 2,
      unit_price: 120,
      conversion_rate: 12,
      tax_id: 11,
      tax_rate: 18,
      tax_amount: 43.2,
      is_tax_inclusive: false,
      mrp: 10,
    });
  });

  it('adds nothing without an item, or for an item the draft does not name', () => {
    expect(lineFromDraft(emptyDraft(), soap, 'k')).toBeNull();
    expect(lineFromDraft(draftFor(soap, null), inclusive, 'k')).toBeNull();
    expect(lineFromDraft(draftFor(soap, null), undefined, 'k')).toBeNull();
  });

  it('prices at the category price with its tax', () => {
    expect(draftFor(soap, 4)).toMatchObject({ unit_price: 8, tax_id: 10 });
  });

  it.each([
    ['a listed item found by the server is added', 5, new Set([5]), { add: 5 }],
    [
      'an item outside the warehouse list',
      5,
      new Set([1]),
      { summary: 'Not available', detail: '"X9" isn\'t in this warehouse\'s item list' },
    ],
    ['no item at all', null, new Set([1]), { summary: 'Not found', detail: 'No item matches "X9"' }],
  ])('an unknown code: %s', (_, found, listed, outcome) => {
    expect(unknownCodeOutcome('X9', found, listed)).toEqual(outcome);
  });
});

describe('grid lines', () => {
  const line = lineFromDraft(draftFor(soap, null), soap, 'k')!;

  it('unit, quantity and tax changes recompute the tax', () => {
    const box = lineWithUnit(line, soap, 2);
    expect(box).toMatchObject({ unit_price: 120, conversion_rate: 12, tax_amount: 21.6 });
    expect(lineWithUnit(box, soap, 1)).toMatchObject({ unit_price: 10, tax_amount: 1.8 });
    expect(lineWithQuantity(line, soap, '3')).toMatchObject({ quantity: 3, tax_amount: 5.4 });
    expect(lineWithTax(line, soap, null)).toMatchObject({ tax_rate: 0, tax_amount: 0 });
    expect(lineWithTax(line, soap, 99)).toMatchObject({ tax_rate: 0, tax_amount: 0 });
  });

  it('an inclusive line carries its tax inside the rate', () => {
    const oil = lineFromDraft(draftFor(inclusive, null), inclusive, 'k')!;
    expect(oil.unit_price).toBe(118);
    expect(oil.tax_amount).toBeCloseTo(18, 10);
    expect(taxCell(oil)).toBe('18% Incl.');
  });

  it('a customer with a price category re-prices a line, keeping its quantity and unit', () => {
    const two = lineWithQuantity(line, soap, 2);
    expect(repriced(two, soap, 4)).toMatchObject({ quantity: 2, unit_price: 8, tax_id: 10, tax_amount: 0.8 });
    expect(repriced(two, soap, null)).toMatchObject({ unit_price: 10, tax_id: 11 });
    const boxes = lineWithUnit(two, soap, 2);
    expect(repriced(boxes, soap, 4)).toMatchObject({
      quantity: 2,
      unit_id: 2,
      conversion_rate: 12,
      unit_price: 96,
    });
  });

  it.each([
    [{ mrp: 10, conversion_rate: 12, unit_price: 102 }, '120.00', '15.0%'],
    [{ mrp: 10, conversion_rate: 1, unit_price: 10 }, '10.00', '—'],
    [{ mrp: 10, conversion_rate: 1, unit_price: 11 }, '10.00', '—'],
    [{ mrp: null, conversion_rate: 1, unit_price: 5 }, '—', '—'],
  ])('MRP cells of %o', (l, mrp, disc) => {
    expect(mrpCell(l)).toBe(mrp);
    expect(discOnMrpCell(l)).toBe(disc);
  });

  it.each([
    [0, 8],
    [5, 3],
    [7, 3],
    [20, 3],
  ])('%i lines leave %i filler rows', (n, filler) => {
    expect(fillerRows(n)).toBe(filler);
  });

  it.each([
    [139, null, null],
    [139, '', null],
    [139, 100, { label: 'Balance Due', amount: 39, tone: 'danger' }],
    [139, '150.5', { label: 'Overpaid', amount: 11.5, tone: 'warning' }],
    [139, 139, null],
  ])('net %d with receipt %o reads %o', (net, receipt, line) => {
    expect(balanceLine(net, receipt)).toEqual(line);
  });

  it('keeps a record equal to the one before as that object, and takes changed and new ones', () => {
    const prev = new Map([
      [1, { currentStock: 5, requestedQty: 2 }],
      [2, { currentStock: 5, requestedQty: 2 }],
      [3, { currentStock: 1, requestedQty: 1 }],
    ]);
    const next = new Map([
      [1, { currentStock: 5, requestedQty: 2 }],
      [2, { currentStock: 5, requestedQty: 3 }],
      [4, { currentStock: 9, requestedQty: 1 }],
    ]);
    const kept = keepUnchanged(prev, next);
    expect([...kept.keys()]).toEqual([1, 2, 4]);
    expect(kept.get(1)).toBe(prev.get(1));
    expect(kept.get(2)).toBe(next.get(2));
    expect(kept.get(4)).toBe(next.get(4));
    expect(keepUnchanged(undefined, next)).toBe(next);
  });
});
