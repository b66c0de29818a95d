import { describe, expect, it } from 'vitest';
import {
  actionsFor,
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
