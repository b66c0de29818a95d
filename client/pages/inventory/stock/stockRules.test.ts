import { describe, expect, it } from 'vitest';
import {
  adjustmentProblems,
  availableText,
  lineProblem,
  stockRows,
  transferButtonText,
  transferProblems,
  visibleRows,
  writeOffOutcome,
  writeOffQuestion,
  type TransferLine,
} from './stockRules';

const units = [
  { unit_id: 1, conversion_rate: 1, is_base: true, unit: { name: 'Tablet', symbol: 'TAB' } },
  { unit_id: 2, conversion_rate: 10, is_base: false, unit: { name: 'Strip', symbol: 'STRIP' } },
];

describe('stock transactions', () => {
  const rows = stockRows(
    [
      {
        id: 1,
        quantity: -3,
        item: { name: 'Soap', sku: 'SP-1' },
        warehouse_id: 1,
        warehouse: { name: 'Shop' },
        transaction_date: '2026-01-02',
        remarks: 'Damaged',
      },
      {
        id: 2,
        quantity: 5,
        is_voided: true,
        item: { name: 'Rice', sku: 'RC-9' },
        warehouse_id: 2,
        transaction_date: '2026-01-04',
      },
    ],
    [
      {
        id: 7,
        date: '2026-01-03',
        item_name: 'Oil',
        sku: 'OL',
        from_warehouse: { id: 2, name: 'Godown' },
        to_warehouse: { id: 1, name: 'Shop' },
        quantity: 4,
        unit_name: 'Litre',
      },
    ],
  );

  it('merges both kinds newest first with direction and absolute quantity', () => {
    expect(rows.map((r) => [r.itemName, r.direction, r.quantity, r.voided])).toEqual([
      ['Rice', 'IN', 5, true],
      ['Oil', 'TRANSFER', 4, false],
      ['Soap', 'OUT', 3, false],
    ]);
  });

  it.each([
    { warehouse: null, search: '', names: ['Rice', 'Oil', 'Soap'] },
    { warehouse: 1, search: '', names: ['Oil', 'Soap'] },
    { warehouse: 2, search: 'ol', names: ['Oil'] },
    { warehouse: null, search: 'rc-', names: ['Rice'] },
  ])('re-filters warehouse $warehouse and search "$search" on the device', ({ warehouse, search, names }) => {
    expect(visibleRows(rows, warehouse, search).map((r) => r.itemName)).toEqual(names);
  });
});

describe('stock checks in base units', () => {
  it('refuses 3 boxes of 10 out against 25, accepts 2, and lists every problem at once', () => {
    const boxes = [
      { unit_id: 1, conversion_rate: 1, is_base: true },
      { unit_id: 5, conversion_rate: 10 },
    ];
    const form = {
      warehouse_id: 1,
      item_id: 1,
      adjustment_type: 'decrease' as const,
      unit_id: 5,
      quantity: 3,
      reason: 'DAMAGED',
    };
    const stock = { current: 25, units: boxes, text: '2 box 5' };
    expect(adjustmentProblems(form, stock)).toEqual({
      quantity: 'Cannot adjust out more than current stock (2 box 5)',
    });
    expect(adjustmentProblems({ ...form, quantity: 2 }, stock)).toEqual({});
    expect(adjustmentProblems({ ...form, adjustment_type: 'increase' }, stock)).toEqual({});
    expect(
      Object.keys(
        adjustmentProblems({ ...form, warehouse_id: null, item_id: null, quantity: 0, reason: '' }, null),
      ),
    ).toEqual(['warehouse_id', 'item_id', 'quantity', 'reason']);
  });

  const tablets: TransferLine = {
    item_id: 9,
    item_name: 'Tabs',
    unit_id: 1,
    unit_name: 'Tablet',
    quantity: 15,
    rate: 1,
    available: 30,
  };

  it('refuses 2 strips after 15 tablets of the same item against 30', () => {
    const entry = { item_id: 9, unit_id: 2, quantity: 2, rate: 10, available: 30 };
    expect(lineProblem(entry, [tablets])).toBe('Total quantity exceeds available stock');
    expect(lineProblem({ ...entry, quantity: 1 }, [tablets])).toBeNull();
    expect(lineProblem({ ...entry, unit_id: null }, [])).toBe('Unit is required');
  });

  it('checks an item in two units together at submit, on its first line', () => {
    const strips = { ...tablets, unit_id: 2, unit_name: 'Strip', quantity: 2, rate: 10 };
    const problems = transferProblems({
      from_warehouse_id: 1,
      to_warehouse_id: 1,
      date: '2026-01-01',
      lines: [tablets, strips],
    });
    expect(problems).toEqual({
      to_warehouse_id: 'Source and destination warehouses must be different',
      'items.0.quantity': 'Total quantity exceeds available stock',
    });
    expect(transferProblems({ from_warehouse_id: null, to_warehouse_id: null, date: '', lines: [] })).toEqual(
      {
        from_warehouse_id: 'Source warehouse is required',
        to_warehouse_id: 'Destination warehouse is required',
        date: 'Transfer date is required',
        items: 'At least one item is required',
      },
    );
    expect([transferButtonText(1), transferButtonText(2)]).toEqual(['Transfer 1 item', 'Transfer 2 items']);
  });

  it('shows the available stock as multi-unit text, or with the base symbol without units', () => {
    expect(availableText(25, { units })).toBe('2 STRIP 5 TAB');
    expect(availableText(2.5, { units: [], base_unit: { symbol: 'KG' } })).toBe('2.5 KG');
  });
});

describe('write-offs', () => {
  const batch = (id: number) => ({ id, item_name: `Syrup ${id}`, quantity: 12 });

  it.each([
    {
      rows: [batch(1)],
      failures: 0,
      outcome: {
        severity: 'success',
        summary: 'Written off',
        detail: 'Syrup 1 batch written off',
        reload: true,
      },
    },
    {
      rows: [batch(1)],
      failures: 1,
      outcome: { severity: 'error', summary: 'Write off failed', reload: false },
    },
    {
      rows: [batch(1), batch(2), batch(3)],
      failures: 1,
      outcome: {
        severity: 'warn',
        summary: 'Partial',
        detail: '1 batch(es) could not be written off',
        reload: true,
      },
    },
    {
      rows: [batch(1), batch(2)],
      failures: 0,
      outcome: { severity: 'success', summary: 'Done', detail: '2 batch(es) written off', reload: true },
    },
  ])('$rows.length chosen, $failures failing', ({ rows, failures, outcome }) => {
    expect(writeOffOutcome(rows, failures)).toEqual(outcome);
  });

  it('asks before each kind of write-off', () => {
    expect(writeOffQuestion('one', [batch(1)]).message).toBe(
      'This will create a stock OUT adjustment for 12 units of "Syrup 1" and zero out the batch.',
    );
    expect(writeOffQuestion('selected', [batch(1), batch(2)]).header).toBe('Write off 2 selected batches?');
    expect(writeOffQuestion('all', [batch(1), batch(2), batch(3)]).message).toBe(
      'This will create stock OUT adjustments for all 3 expired batches and zero out their quantities.',
    );
  });
});
