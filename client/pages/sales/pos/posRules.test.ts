import { describe, expect, it } from 'vitest';
import {
  addEntry,
  addOne,
  billFigures,
  buildSaleBody,
  changeLineUnit,
  clampPayment,
  creditNotePart,
  heldFor,
  keepsKey,
  keyFor,
  makeHeld,
  matchCustomers,
  maxQty,
  paymentEntries,
  paymentFigures,
  readHeld,
  shiftState,
  startsPhoneSearch,
  validateSaleBody,
  walkinFromText,
  type BodyInput,
  type CartLine,
  type PosItem,
} from './posRules';

const item = (over: Partial<PosItem> = {}): PosItem => ({
  id: 1,
  name: 'Rice',
  sku: 'RICE',
  barcode: '8901',
  unit_id: 1,
  unit_name: 'Pcs',
  units: [
    { id: 1, name: 'Pcs', conversion_rate: 1, is_base: true },
    { id: 2, name: 'Box', conversion_rate: 12 },
  ],
  sale_price: 10,
  mrp: 12,
  current_stock: 100,
  tax_id: 5,
  tax_rate: 0,
  ...over,
});
const PCS = { id: 1, name: 'Pcs', conversion_rate: 1 };
const BOX = { id: 2, name: 'Box', conversion_rate: 12 };
const line = (price: number, qty: number, rate: number, inclusive: boolean, id = 1): CartLine => ({
  item: item({ id, tax_rate: rate, is_tax_inclusive: inclusive, mrp: price }),
  qty,
  unit_id: 1,
  unit_name: 'Pcs',
  conversion_rate: 1,
  unitPrice: price,
});
const flat = (fare = 0, discount = 0, percent = false) => ({
  discountIsPercent: percent,
  discountInput: discount,
  fare,
});

describe('bill figures', () => {
  it.each([
    [
      'two inclusive items at 118 with 18%',
      [line(118, 1, 18, true, 1), line(118, 1, 18, true, 2)],
      flat(),
      [236, 36, 236, 0],
    ],
    ['exclusive 99.99 × 3 at 5%', [line(99.99, 3, 5, false)], flat(), [299.97, 15, 315, 0.03]],
    ['10% off 1000 at 12% exclusive', [line(1000, 1, 12, false)], flat(0, 10, true), [1000, 108, 1008, 0]],
    ['a flat discount above the subtotal is capped', [line(50, 1, 0, false)], flat(0, 80), [50, 0, 0, 0]],
  ])('%s', (_, cart, adj, [subtotal, tax, grand, roundOff]) => {
    const f = billFigures(cart, adj, true);
    expect([f.subtotal, f.tax, f.grand_total, f.round_off]).toEqual([subtotal, tax, grand, roundOff]);
  });

  it('counts the MRP saving and ignores the discount without the permission', () => {
    const cart = [{ ...line(10, 2, 0, false), item: item({ mrp: 12 }) }];
    const f = billFigures(cart, flat(0, 5), false);
    expect([f.subtotal, f.discount, f.saving]).toEqual([20, 0, 4]);
  });
});

describe('stock limits and adding', () => {
  it('a stock of 10 allows 0.83 of a box of 12, so a box is out of stock', () => {
    const it10 = item({ current_stock: 10 });
    expect(maxQty(it10, 12)).toBe(0.83);
    expect(addOne([], it10, BOX)).toEqual({
      ok: false,
      summary: 'Out of stock',
      detail: 'Rice has no Box available',
    });
  });

  it('adds one, merges per item and unit, and stops at the limit', () => {
    const it2 = item({ current_stock: 2 });
    let r = addOne([], it2, PCS);
    r = r.ok ? addOne(r.cart, it2, PCS) : r;
    expect(r.ok && r.cart.map((l) => l.qty)).toEqual([2]);
    expect(r.ok && addOne(r.cart, it2, PCS)).toEqual({
      ok: false,
      summary: 'Stock Limit',
      detail: 'Max 2 Pcs available',
    });
  });

  it('the entry row refuses above the limit and caps a merge silently', () => {
    const it5 = item({ current_stock: 5 });
    expect(addEntry([], it5, PCS, 6, 10)).toEqual({ ok: false, summary: 'Stock Limit', detail: 'Max 5 Pcs' });
    const first = addEntry([], it5, PCS, 4, 9.999);
    expect(first?.ok && first.cart[0].unitPrice).toBe(10);
    const merged = first?.ok ? addEntry(first.cart, it5, PCS, 3, 10) : null;
    expect(merged?.ok && merged.cart.map((l) => l.qty)).toEqual([5]);
    expect(addEntry([], it5, PCS, 0.001, 10)).toBeNull();
  });

  it('a unit change keeps the price per base unit', () => {
    const l = { ...line(10, 1, 0, false), unitPrice: 9.5 };
    expect(changeLineUnit(l, BOX).unitPrice).toBe(114);
  });
});

describe('payments', () => {
  it('cash 500 on 315 gives change 185 and a cash entry of 315', () => {
    const state = { amounts: [500, 0], creditNote: 0 };
    expect(paymentFigures(315, state)).toEqual({ tendered: 500, remaining: 0, change: 185, cashNet: 315 });
    expect(paymentEntries(state, 315, { cash: { id: 3, name: 'Cash' }, second: null }, false)).toEqual([
      { payment_method_id: 3, amount: 315 },
    ]);
  });

  it('a second method is clamped to what is left; cash never', () => {
    const state = { amounts: [0, 0], creditNote: 0 };
    expect(clampPayment(315, state, 1, 400)).toBe(315);
    expect(clampPayment(315, { amounts: [100, 0], creditNote: 50 }, 1, 400)).toBe(165);
    expect(clampPayment(315, state, 0, 999.6)).toBe(1000);
    expect(clampPayment(315, state, 0, -5)).toBe(0);
  });

  it('cash and UPI with change, a cheque flag and a credit note, in row order', () => {
    const state = { amounts: [200, 200], creditNote: 15 };
    expect(paymentFigures(315, state)).toMatchObject({ remaining: 0, change: 100, cashNet: 100 });
    const methods = { cash: { id: null, name: 'Cash' }, second: { id: 7, name: 'UPI' } };
    expect(paymentEntries(state, 315, methods, true)).toEqual([
      { method: 'CASH', amount: 100 },
      { payment_method_id: 7, is_cheque: true, amount: 200 },
      { method: 'CREDIT', amount: 15 },
    ]);
  });

  it('a credit note pays at most the bill; the rest stays on the note', () => {
    const part = creditNotePart(500, 315);
    expect(part).toBe(315);
    const state = { amounts: [0, 0], creditNote: part };
    expect(paymentFigures(315, state)).toMatchObject({ remaining: 0, change: 0 });
    expect(clampPayment(315, state, 1, 50)).toBe(0);
    expect(paymentEntries(state, 315, { cash: null, second: null }, false)).toEqual([
      { method: 'CREDIT', amount: 315 },
    ]);
    // A smaller note leaves the rest to cash, with change as usual.
    const small = { amounts: [200, 0], creditNote: creditNotePart(120, 315) };
    expect(paymentFigures(315, small)).toMatchObject({ remaining: 0, change: 5, cashNet: 195 });
  });
});

describe('sale body', () => {
  const base = (over: Partial<BodyInput> = {}): BodyInput => ({
    cart: [line(100, 2, 18, false)],
    customer: null,
    walkin: { name: '  Asha ', phone: ' 98765 ' },
    warehouseId: 1,
    adjustments: flat(0, 10),
    canDiscount: true,
    payments: [{ payment_method_id: 3, amount: 224 }],
    now: new Date(2026, 2, 5, 0, 30),
    invoiceLater: false,
    editingInvoice: false,
    ...over,
  });

  it('a walk-in at 00:30 local with a discount', () => {
    expect(buildSaleBody(base())).toMatchObject({
      customer_id: null,
      customer_name: 'Asha',
      customer_phone: '98765',
      invoice_date: '2026-03-05',
      draft: false,
      sales_value: 200,
      discount_type: 'flat',
      discount_value: 10,
      bill_amount: 224,
      receipt_amount: 224,
      items: [{ item_id: 1, unit_id: 1, quantity: 2, unit_price: 100, tax_id: 5, tax_rate: 18 }],
    });
  });

  it.each([
    [
      'a registered customer drops the walk-in fields',
      { customer: { id: 9, name: 'Ravi', phone: '1' } },
      { customer_id: 9, customer_name: null, customer_phone: null },
    ],
    [
      'no discount keys without the permission',
      { canDiscount: false },
      { discount_type: undefined, bill_amount: 236 },
    ],
    [
      'an edit keeps its date and is never a draft',
      { editDate: '2026-01-02', editingInvoice: true, invoiceLater: true },
      { invoice_date: '2026-01-02', draft: false },
    ],
    ['invoice later makes a draft', { invoiceLater: true }, { draft: true }],
  ])('%s', (_, over, expected) => {
    const body = buildSaleBody(base(over as Partial<BodyInput>));
    for (const [k, v] of Object.entries(expected)) expect(body[k as keyof typeof body]).toEqual(v);
  });

  it('validation names what is wrong', () => {
    const good = buildSaleBody(base());
    expect(validateSaleBody(good)).toEqual([]);
    const bad = {
      ...good,
      customer_name: 'x'.repeat(151),
      items: [{ ...good.items[0], quantity: 0.001 }],
      payment_methods: [{ method: 'CASH' as const, amount: 0 }],
    };
    expect(validateSaleBody(bad)).toEqual(['customer_name', 'items.0', 'payment_methods.0']);
    expect(validateSaleBody({ ...good, items: [] })).toEqual(['items']);
  });
});

describe('customers', () => {
  const known = [
    { id: 1, name: 'Ravi Kumar', phone: '9876543210' },
    { id: 2, name: 'Asha', phone: '9123456789' },
  ];
  it.each([
    ['Ra', []],
    ['ravi', [1]],
    ['9876', []],
    ['98765', [1]],
  ])('"%s" lists %j', (text, ids) => {
    expect(matchCustomers(known, text).map((c) => c.id)).toEqual(ids);
  });

  it('phone searches start at five digits; typed text becomes a walk-in', () => {
    expect([startsPhoneSearch('98765'), startsPhoneSearch('9876'), startsPhoneSearch('9876a')]).toEqual([
      true,
      false,
      false,
    ]);
    expect(walkinFromText(' 98765 ')).toEqual({ name: '', phone: '98765' });
    expect(walkinFromText('Asha')).toEqual({ name: 'Asha', phone: '' });
  });
});

describe('held orders', () => {
  it("are tagged with the tenant and only that tenant's are offered", () => {
    const h = (tenantId: number) =>
      makeHeld({
        now: new Date(1000 + tenantId),
        tenantId,
        cart: [line(10, 3, 0, false)],
        customer: null,
        warehouse: null,
        adjustments: flat(),
        total: 30,
      });
    const store = new Map([['pos_drafts', JSON.stringify([h(1), h(2)])]]);
    const all = readHeld({ getItem: (k) => store.get(k) ?? null });
    expect(heldFor(all, 2).map((x) => [x.id, x.customerName, x.warehouseName, x.itemCount])).toEqual([
      ['1002', 'Walk-in Customer', 'Main Godown', 3],
    ]);
    expect(readHeld({ getItem: () => '{broken' })).toEqual([]);
  });
});

describe('shift window', () => {
  const ctx = {
    enforced: true,
    can_bypass: false,
    warn_minutes: 15,
    scheduled_end_at: '2026-03-05T18:30:00Z',
  };
  it.each([
    ['long before', '2026-03-05T17:00:00Z', ctx, 'open'],
    ['within the warning', '2026-03-05T18:20:30Z', ctx, 'warn'],
    ['at the end', '2026-03-05T18:30:00Z', ctx, 'ended'],
    ['a manager bypasses', '2026-03-05T19:00:00Z', { ...ctx, can_bypass: true }, 'open'],
  ])('%s', (_, now, c, state) => {
    expect(shiftState(c, new Date(now)).state).toBe(state);
  });
  it('rounds the minutes left up', () => {
    expect(shiftState(ctx, new Date('2026-03-05T18:20:30Z')).minutesLeft).toBe(10);
  });
});

describe('idempotency key', () => {
  it('is reused only for the same body and kept only when the booking is uncertain', () => {
    const fresh = () => 'new';
    const pending = { key: 'k1', body: '{"a":1}' };
    expect(keyFor(pending, '{"a":1}', fresh)).toBe(pending);
    expect(keyFor(pending, '{"a":2}', fresh)).toEqual({ key: 'new', body: '{"a":2}' });
    expect(keyFor(null, '{"a":1}', fresh).key).toBe('new');
    expect([0, 409, 500, 503, 400, 422, 403].map(keepsKey)).toEqual([
      true,
      true,
      true,
      true,
      false,
      false,
      false,
    ]);
  });
});
