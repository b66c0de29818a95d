import { describe, expect, it } from 'vitest';
import {
  emptyItemFilters,
  isLowStock,
  itemFiltersChanged,
  itemListQuery,
  posChangeBody,
  warehousesCell,
} from './listRules';
import { transactionRows } from './transactions';

describe('items list', () => {
  it('sends only the filters set, and offers "Clear Filters" only off the defaults', () => {
    const f = emptyItemFilters();
    expect(itemListQuery(f)).toEqual({ is_active: 1 });
    expect(itemFiltersChanged(f)).toBe(false);
    Object.assign(f, {
      sku: ' AB ',
      item_category_ids: [1, 2],
      warehouse_ids: [3],
      pos: 'favourites',
      status: 'all',
    });
    expect(itemListQuery(f)).toEqual({
      sku: 'AB',
      item_category_ids: '1,2',
      warehouse_ids: '3',
      is_pos_favourite: 1,
    });
    expect(itemFiltersChanged(f)).toBe(true);
  });

  it.each([
    { rows: [{ threshold_qty: 10, current_stock: 10 }], low: true },
    { rows: [{ threshold_qty: 0, current_stock: -5 }], low: false },
    {
      rows: [
        { threshold_qty: 10, current_stock: 11 },
        { threshold_qty: '5', current_stock: '2' },
      ],
      low: true,
    },
    { rows: undefined, low: false },
  ])('low stock: $rows → $low', ({ rows, low }) => {
    expect(isLowStock({ warehouse_items: rows })).toBe(low);
  });

  it('names the first warehouse and counts the rest', () => {
    expect(
      warehousesCell({
        warehouse_items: [{ warehouse: { name: 'Shop' } }, { warehouse: { name: 'Godown' } }],
      }),
    ).toEqual({
      first: 'Shop',
      more: 1,
      all: ['Shop', 'Godown'],
    });
  });

  it('switching POS off also clears the favourite', () => {
    expect(posChangeBody({ kind: 'pos', on: false })).toEqual({
      is_available_on_pos: false,
      is_pos_favourite: false,
    });
    expect(posChangeBody({ kind: 'pos', on: true })).toEqual({ is_available_on_pos: true });
    expect(posChangeBody({ kind: 'favourite', on: true })).toEqual({ is_pos_favourite: true });
  });
});

describe('item transactions', () => {
  it('shows the two legs of a transfer as one row with the receiving leg', () => {
    const rows = transactionRows([
      { id: 3, type: 'transfer', reference_id: 9, quantity: 5, balance: 30, warehouse: { name: 'Godown' } },
      { id: 2, type: 'transfer', reference_id: 9, quantity: -5, balance: 25, warehouse: { name: 'Shop' } },
      { id: 1, type: 'opening', reference_id: null, quantity: 30, balance: 30, warehouse: { name: 'Shop' } },
    ]);
    expect(rows.map((r) => [r.warehouse, r.quantity, r.balance])).toEqual([
      ['Shop → Godown', 5, 30],
      ['Shop', 30, 30],
    ]);
  });
});
