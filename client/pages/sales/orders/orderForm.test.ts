import { describe, expect, it } from 'vitest';
import type { DocumentLine } from '@/shared/documents/lines';
import {
  newOrder,
  orderBody,
  orderFormTotals,
  orderNumber,
  validateOrder,
  type OrderForm,
} from './orderForm';

const line: DocumentLine = {
  key: 'k',
  item_id: 1,
  unit_id: 1,
  quantity: 1,
  unit_price: 118,
  conversion_rate: 1,
  tax_id: 5,
  tax_rate: 18,
  tax_amount: 21.24,
  is_tax_inclusive: false,
  mrp: null,
};
const form = (over: Partial<OrderForm> = {}): OrderForm => ({
  ...newOrder('2026-12-17', 1),
  customer_id: 3,
  payment_method_id: 2,
  items: [line],
  ...over,
});

describe('sales order', () => {
  it.each([
    ['no customer (no walk-in on an order)', { customer_id: null }, 'customer_id', 'Customer is required'],
    ['no warehouse', { warehouse_id: null }, 'warehouse_id', 'Warehouse is required'],
    ['no payment', { payment_method_id: null }, 'payment_method_id', 'Payment method is required'],
    ['no lines', { items: [] }, 'items', 'At least one item is required'],
    [
      'due before the order',
      { due_date: '2026-12-16' },
      'due_date',
      'Due date must be after or equal to order date',
    ],
  ] as const)('refuses %s', (_name, over, field, message) => {
    const f = form(over as Partial<OrderForm>);
    expect(validateOrder(f, orderFormTotals(f, false, true))[field]).toBe(message);
  });

  it('holds the round-off in the bill and sends each line with its tax', () => {
    const f = form({ round_off: -0.24, transporter_id: 9, vehicle_number: 'KA01AB1234' });
    const t = orderFormTotals(f, true, true);
    expect([t.grandTotal, t.igst]).toEqual([139, 21.24]);
    const body = orderBody(f, t, true);
    expect(body).toMatchObject({
      bill_amount: 139,
      round_off: -0.24,
      transporter_id: 9,
      vehicle_number: 'KA01AB1234',
    });
    expect((body.items as Record<string, unknown>[])[0]).toMatchObject({
      tax_id: 5,
      tax_rate: 18,
      tax_amount: 21.24,
      is_tax_inclusive: false,
    });
  });

  it('shows the server number, else #<id>', () => {
    expect(orderNumber({ id: 5, order_id: 'SO/2026-27/0001' })).toBe('SO/2026-27/0001');
    expect(orderNumber({ id: 5, order_id: null })).toBe('#5');
  });
});
