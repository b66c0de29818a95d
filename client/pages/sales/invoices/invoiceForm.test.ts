import { describe, expect, it } from 'vitest';
import { catalogueEntry } from '@/shared/documentFigures';
import {
  actionsFor,
  balanceText,
  choiceOf,
  copyRowLabel,
  creditLimitOf,
  ewayLine,
  ewayOffered,
  formAfterSave,
  formFromCopy,
  formFromStored,
  linesFromStored,
  stateOf,
  stockForEdit,
  stockRequest,
  tcsOpen,
  dateAllowed,
  dateWindow,
  defaultAccount,
  formTotals,
  invoiceBody,
  newForm,
  shortcutAction,
  validate,
  type FormLine,
  type InvoiceForm,
  type StoredInvoice,
} from './invoiceForm';

const line = (over: Partial<FormLine> = {}): FormLine => ({
  key: 'k',
  item_id: 1,
  unit_id: 1,
  quantity: 2,
  unit_price: 100,
  conversion_rate: 1,
  tax_id: 5,
  tax_rate: 18,
  tax_amount: 36,
  is_tax_inclusive: false,
  mrp: null,
  ...over,
});
const form = (over: Partial<InvoiceForm> = {}): InvoiceForm => ({
  ...newForm('2026-06-15', 1),
  payment_method_id: 3,
  items: [line()],
  ...over,
});

describe('validation', () => {
  it.each([
    ['a complete walk-in invoice', {}, {}],
    [
      'missing header fields and lines',
      { warehouse_id: null, invoice_date: '', payment_method_id: null, items: [] },
      {
        warehouse_id: 'Warehouse is required',
        invoice_date: 'Invoice date is required',
        payment_method_id: 'Payment method is required',
        items: 'At least one item is required',
      },
    ],
    [
      'bad lines',
      { items: [line({ item_id: null, unit_id: null, quantity: 0.001, unit_price: -1 })] },
      {
        'items.0.item_id': 'Item is required',
        'items.0.unit_id': 'Unit is required',
        'items.0.quantity': 'Quantity must be greater than 0',
        'items.0.unit_price': 'Unit price must be positive',
      },
    ],
    [
      'negative amounts, email, due date',
      { fare: -1, discount_value: -2, receipt_amount: -3, email: 'x@', due_date: '2026-06-14' },
      {
        fare: 'Fare must be positive',
        discount_value: 'Discount must be positive',
        receipt_amount: 'Receipt amount must be positive',
        email: 'Invalid email address',
        due_date: 'Due date must be after or equal to invoice date',
      },
    ],
  ] as const)('%s', (_n, over, errors) => {
    const f = form(over as Partial<InvoiceForm>);
    expect(validate(f, formTotals(f, false))).toEqual(errors);
  });
});

describe('body', () => {
  it('sends the discount only with the permission, the walk-in fields only without a customer', () => {
    const f = form({ discount_value: 10, customer_name: '  Ravi ', customer_phone: '', round_off: '-0.4' });
    const t = formTotals(f, false);
    const body = invoiceBody(f, t, true);
    expect(body).toMatchObject({
      customer_name: 'Ravi',
      customer_phone: null,
      discount_type: 'percent',
      discount_value: 10,
      sales_value: 200,
      tax_amount: 32.4,
      bill_amount: 212,
      round_off: -0.4,
      fare: null,
      export_type: null,
    });
    expect(invoiceBody(f, t, false)).toMatchObject({ discount_type: null, discount_value: null });
    expect(invoiceBody({ ...f, customer_id: 9 }, t, true)).toMatchObject({
      customer_id: 9,
      customer_name: null,
    });
    expect((body.items as unknown[])[0]).toEqual({
      item_id: 1,
      unit_id: 1,
      quantity: 2,
      unit_price: 100,
      conversion_rate: 1,
      tax_id: 5,
    });
  });
});

describe('invoice date window', () => {
  const now = new Date(2026, 5, 15, 14, 30);
  it.each([
    ['owner', { is_owner: true, back_date_limit: 1, future_date_limit: 0 }, new Date(2020, 0, 1), true],
    [
      'no limits',
      { is_owner: false, back_date_limit: null, future_date_limit: null },
      new Date(2020, 0, 1),
      true,
    ],
    [
      'start of the back limit',
      { is_owner: false, back_date_limit: 2, future_date_limit: 0 },
      new Date(2026, 5, 13),
      true,
    ],
    [
      'before it',
      { is_owner: false, back_date_limit: 2, future_date_limit: 0 },
      new Date(2026, 5, 12, 23, 59),
      false,
    ],
    [
      'late today with no future days',
      { is_owner: false, back_date_limit: 0, future_date_limit: 0 },
      new Date(2026, 5, 15, 23, 59),
      true,
    ],
    ['tomorrow', { is_owner: false, back_date_limit: 0, future_date_limit: 0 }, new Date(2026, 5, 16), false],
  ])('%s', (_n, user, date, ok) => {
    expect(dateAllowed(date, dateWindow(user, now))).toBe(ok);
  });
});

describe('defaults and buttons', () => {
  it('takes the account marked for the context, else the first active one', () => {
    const accounts = [
      { id: 1, is_active: false, default_contexts: ['sales_invoice'] },
      { id: 2 },
      { id: 3, default_contexts: ['sales_invoice'], default_transfer_mode: 'cheque' },
    ];
    expect(defaultAccount(accounts, 'sales_invoice')).toEqual({ payment_method_id: 3, is_cheque: true });
    expect(defaultAccount(accounts, 'sales_order')).toEqual({ payment_method_id: 2, is_cheque: false });
    expect(defaultAccount([], 'sales_invoice')).toBeNull();
  });

  it.each([
    ['new', ['sales_invoices.create'], ['saveDraft', 'save'], 'save'],
    ['draft', ['sales_invoices.edit', 'sales_invoices.create'], ['updateDraft', 'finalize'], 'finalize'],
    ['draft', ['sales_invoices.edit'], ['updateDraft'], 'finalize'],
    ['active', ['sales_invoices.edit'], ['update'], 'update'],
    ['active', ['sales_invoices.create'], [], 'update'],
  ] as const)('%s with %j', (state, perms, actions, shortcut) => {
    expect(actionsFor(state, (p) => (perms as readonly string[]).includes(p))).toEqual(actions);
    expect(shortcutAction(state)).toBe(shortcut);
  });
});

describe('loading, copying and resetting', () => {
  const taxes = [{ id: 5, name: 'GST 18%', rate: 18 }];
  const soap = catalogueEntry(
    {
      id: 1,
      name: 'Soap',
      units: [{ unit_id: 1, is_base: true, unit: { id: 1, name: 'pc' } }],
      tax: taxes[0],
      mrp: 12,
    },
    taxes,
  );
  const catalogue = new Map([[1, soap]]);
  let n = 0;
  const key = () => `k${++n}`;
  const stored: StoredInvoice = {
    id: 9,
    status: 'ACTIVE',
    customer_id: null,
    customer_name: 'Ravi',
    warehouse_id: 2,
    invoice_date: '2026-06-10',
    fare: null,
    discount_type: null,
    round_off: 0.4,
    payment_method_id: 3,
    is_cheque: true,
    receipt_amount: 50,
    tcs_section: '206C(1H)',
    items: [
      { item_id: '1', unit_id: '1', quantity: '-2', unit_price: '100', conversion_rate: null, tax_id: 5 },
    ],
  };

  it('a stored invoice: absolute quantities, numeric ids, taxes worked out, defaults filled in', () => {
    const lines = linesFromStored(stored.items, catalogue, key);
    expect(lines[0]).toMatchObject({
      item_id: 1,
      unit_id: 1,
      quantity: 2,
      conversion_rate: 1,
      tax_amount: 36,
      mrp: 12,
    });
    const f = formFromStored(stored, lines);
    expect(f).toMatchObject({
      customer_name: 'Ravi',
      warehouse_id: 2,
      fare: 0,
      discount_type: 'percent',
      round_off: 0.4,
      is_cheque: true,
      receipt_amount: 50,
    });
    expect(stateOf(stored)).toBe('active');
    expect(stateOf({ status: 'draft' })).toBe('draft');
  });

  it('a copy keeps party, dates and account but no cheque, receipt or TCS, and names its source', () => {
    const f = formFromCopy(stored, 9, linesFromStored(stored.items, catalogue, key));
    expect(f).toMatchObject({
      customer_name: 'Ravi',
      invoice_date: '2026-06-10',
      payment_method_id: 3,
      is_cheque: false,
      receipt_amount: null,
      tcs_section: null,
      copied_from_id: 9,
      round_off: 0,
    });
    expect(f.items).toHaveLength(1);
  });

  it('the next invoice keeps only the payment account', () => {
    const f = formAfterSave(
      form({ is_cheque: true, bank_account_upi_id: 'a@upi', customer_id: 4 }),
      '2026-06-16',
      1,
    );
    expect(f).toMatchObject({
      customer_id: null,
      items: [],
      invoice_date: '2026-06-16',
      payment_method_id: 3,
    });
    expect(f).toMatchObject({ is_cheque: true, bank_account_upi_id: 'a@upi' });
  });
});

describe('guard readings', () => {
  it('stock is asked in base units', () => {
    expect(stockRequest([line({ quantity: 2, conversion_rate: 12 }), line({ quantity: 3 })])).toEqual([
      { item_id: 1, quantity: 24 },
      { item_id: 1, quantity: 3 },
    ]);
  });

  it.each([
    [50000, 50000],
    ['2500', 2500],
    [0, null],
    [null, null],
  ])('credit limit %o reads %o', (raw, limit) => {
    expect(creditLimitOf(raw)).toBe(limit);
  });

  it.each([
    [1500, false, ' Bal: ₹1,500.00 · Receivable', 'warning'],
    [1500, true, ' Bal: ₹1,500.00 · Receivable', 'danger'],
    [-250, false, ' Bal: ₹250.00 · Advance', 'success'],
    [0, false, ' Bal: ₹0.00', ''],
  ])('balance %d (exceeded %s)', (balance, exceeded, text, tone) => {
    expect(balanceText(balance, exceeded)).toEqual({ text, tone });
  });

  it('the picker choice matches the way of paying, else the account', () => {
    const choices = [
      { key: '3:rtgs', payment_method_id: 3, is_cheque: false, upi_id: null },
      { key: '3:cheque', payment_method_id: 3, is_cheque: true, upi_id: null },
      { key: '3:upi:a', payment_method_id: 3, is_cheque: false, upi_id: 'a' },
    ];
    const pick = (is_cheque: boolean, upi: string | null, id = 3) =>
      choiceOf({ payment_method_id: id, is_cheque, bank_account_upi_id: upi }, choices)?.key;
    expect(pick(true, null)).toBe('3:cheque');
    expect(pick(false, 'a')).toBe('3:upi:a');
    expect(pick(false, 'gone')).toBe('3:rtgs');
    expect(pick(false, null, 8)).toBeUndefined();
  });
});

describe('optional blocks and notices', () => {
  it.each([
    [{ tcs_section: null, tcs_rate: null, tcs_amount: null }, false],
    [{ tcs_section: '  ', tcs_rate: null, tcs_amount: null }, false],
    [{ tcs_section: '206C(1H)', tcs_rate: null, tcs_amount: null }, true],
    [{ tcs_section: null, tcs_rate: 0, tcs_amount: null }, true],
  ])('TCS fields %o open the block: %s', (f, open) => {
    expect(tcsOpen(f)).toBe(open);
  });

  it.each([
    [50000, 50000, true],
    [49999.99, 50000, false],
    [60000, null, false],
  ])('net %d against threshold %o offers the e-way bill: %s', (net, threshold, offered) => {
    expect(ewayOffered(net, threshold)).toBe(offered);
  });

  it('reads the e-way bill line and a copy search row', () => {
    expect(ewayLine('EWB123', '2026-07-05T10:00:00Z')).toBe('EWB123 · Expires 5 Jul 2026');
    expect(ewayLine('EWB123', null)).toBe('EWB123');
    expect(ewayLine(null, '2026-07-05')).toBeNull();
    expect(
      copyRowLabel({ id: 4, invoice_id: 'INV/2026-27/0004', customer: { name: 'Om' }, bill_amount: 1180 }),
    ).toBe('INV/2026-27/0004 · Om · ₹1,180.00');
    expect(copyRowLabel({ id: 5, customer: null, bill_amount: '99.5' })).toBe('#5 · Walk-in · ₹99.50');
  });
});

describe('stock while editing a posted invoice', () => {
  it('counts the invoice’s own stored lines (in base units) as available again', () => {
    const stock = new Map([
      [1, { current_stock: 5, threshold_qty: 2 }],
      [2, { current_stock: 0, threshold_qty: null }],
    ]);
    const own = [line({ quantity: 2, conversion_rate: 12 }), line({ quantity: 1 }), line({ item_id: 3 })];
    const s = stockForEdit(stock, own);
    expect(s.get(1)).toEqual({ current_stock: 30, threshold_qty: 2 });
    expect(s.get(2)).toEqual({ current_stock: 0, threshold_qty: null });
    expect(s.has(3)).toBe(false);
    expect(stockForEdit(stock, [])).toBe(stock);
  });
});
