import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { reactive } from 'vue';
import {
  BALANCE_TYPE_LABELS,
  PhoneCheck,
  applyFirmStatus,
  applyPartyType,
  applyState,
  bodyOfParty,
  channelAvailability,
  channelKinds,
  emptyAddress,
  emptyPartyForm,
  firstOnPrefs,
  formOfParty,
  nameFromWalkIns,
  pasteDigits,
  phoneCheckText,
  prefsToSave,
  validateParty,
  validationSummary,
  type PhoneInfo,
} from './partyForm';

describe('loading a party into the form', () => {
  it.each([
    [{ opening_balance: -250 }, null, 250, 'To Pay (Payable)'],
    [{ opening_balance: 120.5 }, 120.5, null, 'To Receive (Receivable)'],
    [{ opening_balance: 0 }, null, null, 'To Receive (Receivable)'],
    [{}, null, null, 'To Receive (Receivable)'],
  ])('%j', (loaded, receivable, payable, label) => {
    const { form, balanceType } = formOfParty({ name: 'A', ...loaded });
    expect(form.balance_receivable).toBe(receivable);
    expect(form.balance_payable).toBe(payable);
    expect(BALANCE_TYPE_LABELS[balanceType]).toBe(label);
  });

  it('fills missing texts and flags, parses limits and keeps an address type', () => {
    const { form } = formOfParty({
      name: 'B',
      credit_limit: '5000',
      max_credit: null,
      addresses: [{ address_line_1: 'x', type: 'billing', is_default: true }],
    });
    expect(form).toMatchObject({
      email: '',
      state: null,
      credit_limit: 5000,
      max_credit: null,
      tcs_applicable: false,
      is_firm_registered: false,
      buyer_deducts_194q: false,
      is_customer: true,
    });
    expect(form.addresses[0]).toMatchObject({ address_line_1: 'x', type: 'billing', city: '' });
  });
});

describe('field rules', () => {
  it('Vendor sets credit limit and days to 0; the type follows the flags', () => {
    const form = emptyPartyForm();
    applyPartyType(form, 'vendor');
    expect([form.is_customer, form.is_vendor, form.credit_limit, form.max_credit]).toEqual([
      false,
      true,
      0,
      0,
    ]);
    applyPartyType(form, 'both');
    expect([form.is_customer, form.is_vendor]).toEqual([true, true]);
  });

  it('unregistered clears GSTIN and state code; a state sets its code', () => {
    const form = emptyPartyForm();
    applyState(form, 'Karnataka');
    expect(form.state_code).toBe('29');
    form.gstin = '29AAAAA0000A1Z5';
    applyFirmStatus(form, false);
    expect([form.gstin, form.state_code]).toEqual(['', '']);
    applyState(form, null);
    expect([form.state, form.state_code]).toEqual([null, '']);
  });

  it.each([
    ['98', '76-54 32 10xx', 2, 2, '9876543210'],
    ['12345', '999999999', 5, 5, '1234599999'],
    ['1234567890', '55', 0, 10, '55'],
    ['12', '3', 1, 1, '132'],
  ])('paste of %s + %s', (current, pasted, start, end, result) => {
    expect(pasteDigits(current, pasted, start, end)).toBe(result);
  });
});

describe('the body and validation', () => {
  it('sends a zero opening as null on both sides and drops addresses without a first line', () => {
    const form = emptyPartyForm('X');
    form.balance_receivable = 0;
    form.addresses = [
      { ...emptyAddress(true), city: 'Pune', contact_name: 'Ravi' },
      { ...emptyAddress(false), address_line_1: '1 Road' },
    ];
    const body = bodyOfParty(form);
    expect(body.balance_receivable).toBeNull();
    expect(body.balance_payable).toBeNull();
    expect(body.addresses).toEqual([{ ...emptyAddress(false), address_line_1: '1 Road' }]);
  });

  it('builds the body from the reactive form the drawer holds', () => {
    const form = reactive(emptyPartyForm('Live'));
    expect(bodyOfParty(form)).toMatchObject({ name: 'Live', addresses: [] });
  });

  const registered = () => {
    const form = emptyPartyForm('Reg Co');
    form.is_firm_registered = true;
    form.gstin = '29AAAAA0000A1Z5';
    form.state = 'Karnataka';
    form.state_code = '29';
    form.price_category_id = 1;
    return form;
  };

  it.each([
    [
      'new registered firm without pincode',
      { isNew: true },
      (f: ReturnType<typeof registered>) => f,
      ['Pincode is required for GST registered parties'],
    ],
    ['the same party edited', { isNew: false }, (f: ReturnType<typeof registered>) => f, []],
    [
      'a customer without a price category',
      { isNew: true },
      (f: ReturnType<typeof registered>) => ({ ...f, price_category_id: null, pincode: '560001' }),
      ['Price category is required for customers'],
    ],
    [
      'a vendor needs no price category',
      { isNew: true },
      (f: ReturnType<typeof registered>) => ({
        ...f,
        is_customer: false,
        is_vendor: true,
        price_category_id: null,
        pincode: '1',
      }),
      [],
    ],
    [
      'field rules apply to updates too',
      { isNew: false },
      (f: ReturnType<typeof registered>) => ({ ...f, phone: '98x', state_code: '9' }),
      ['Phone must contain only digits', 'State code must be exactly 2 digits'],
    ],
  ])('%s', (_name, mode, change, messages) => {
    const body = bodyOfParty(change(registered()));
    const problems = validateParty(body, { ...mode, usePriceCategories: true });
    expect(problems.map((p) => p.message)).toEqual(messages);
  });

  it('summarises the first error and the count of the rest', () => {
    const form = emptyPartyForm('');
    form.is_firm_registered = true;
    const problems = validateParty(bodyOfParty(form), { isNew: true, usePriceCategories: false });
    expect(problems.map((p) => p.path)).toEqual(['name', 'gstin', 'state', 'pincode']);
    expect(validationSummary(problems)).toBe('Name is required (+3 more)');
    expect(validationSummary(problems.slice(0, 3).slice(1))).toBe(
      'GSTIN is required for GST registered parties (+1 more)',
    );
    expect(validationSummary(problems.slice(3))).toBe('Pincode is required for GST registered parties');
  });
});

describe('phone check', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());
  const info: PhoneInfo = { existing_party: null, walkin_count: 1, walkin_names: ['Ravi'] };

  it('asks only for Indian mobiles, after 400 ms of quiet, and a change cancels', async () => {
    const ask = vi.fn(async () => info);
    const check = new PhoneCheck(ask);
    check.phoneChanged('5123456789');
    await vi.advanceTimersByTimeAsync(1000);
    expect(ask).not.toHaveBeenCalled();
    check.phoneChanged('9123456789');
    await vi.advanceTimersByTimeAsync(399);
    expect(ask).not.toHaveBeenCalled();
    check.phoneChanged('9123456780');
    await vi.advanceTimersByTimeAsync(399);
    expect(ask).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(ask).toHaveBeenCalledExactlyOnceWith('9123456780');
    expect(check.result).toEqual(info);
    check.phoneChanged('912345678');
    expect(check.result).toBeNull();
  });

  it('a failed check shows nothing', async () => {
    const check = new PhoneCheck(() => Promise.reject(new Error('x')));
    check.phoneChanged('9123456789');
    await vi.advanceTimersByTimeAsync(400);
    expect([check.checking, check.result]).toEqual([false, null]);
  });

  it.each([
    [
      { existing_party: { id: 4, name: 'Asha' }, walkin_count: 2, walkin_names: [] },
      null,
      ' Already registered as "Asha" ',
    ],
    [{ existing_party: { id: 4, name: 'Asha' }, walkin_count: 0, walkin_names: [] }, 4, null],
    [{ existing_party: null, walkin_count: 1, walkin_names: [] }, null, '1 walk-in invoice found '],
    [
      { existing_party: null, walkin_count: 3, walkin_names: ['Ravi', 'Ravi K'] },
      null,
      '3 walk-in invoices found  — Ravi, Ravi K',
    ],
    [{ existing_party: null, walkin_count: 3, walkin_names: ['Ravi'] }, 7, null],
  ])('%j editing %s', (answer, editing, text) => {
    expect(phoneCheckText(answer, editing)).toBe(text);
  });

  it('one walk-in name fills an empty name of a new party only', () => {
    expect(nameFromWalkIns(info, emptyPartyForm(), true)).toBe('Ravi');
    expect(nameFromWalkIns(info, emptyPartyForm('Own'), true)).toBeNull();
    expect(nameFromWalkIns({ ...info, walkin_names: ['A', 'B'] }, emptyPartyForm(), true)).toBeNull();
    expect(nameFromWalkIns(info, emptyPartyForm(), false)).toBeNull();
  });
});

describe('notification channels', () => {
  it.each([
    [{ phone: '9876543210', email: 'a@b.in' }, true, true, null],
    [
      { phone: '9876543210', email: '' },
      true,
      false,
      'No email on file for this party, so only WhatsApp delivery is available.',
    ],
    [
      { phone: '9876543210', email: 'a@b.in', whatsapp_notifications_enabled: false },
      false,
      true,
      "This party's phone is not on WhatsApp, so only Email delivery is available.",
    ],
    [{}, false, false, 'No WhatsApp number or email on file — add one to send notifications to this party.'],
  ])('%j', (party, whatsapp, email, warning) => {
    expect(channelAvailability(party)).toEqual({ whatsapp, email, warning });
  });

  it('kinds by party type, first-on ticks and unavailable channels saved false', () => {
    expect(channelKinds({ is_customer: true }).map((k) => k.key)).toEqual([
      'invoice',
      'pos-receipt',
      'payment-receipt',
      'challan',
      'sales-return',
    ]);
    expect(channelKinds({ is_vendor: true }).map((k) => k.key)).toEqual(['purchase-order']);
    expect(channelKinds({ is_customer: true, is_vendor: true })).toHaveLength(6);
    const kinds = channelKinds({ is_vendor: true });
    expect(firstOnPrefs(kinds, { whatsapp: true })).toEqual({
      'purchase-order': { whatsapp: true, email: false },
    });
    expect(firstOnPrefs(kinds, { whatsapp: false })).toEqual({
      'purchase-order': { whatsapp: false, email: false },
    });
    const ticked = { 'purchase-order': { whatsapp: true, email: true } };
    expect(prefsToSave(ticked, kinds, { whatsapp: false, email: true })).toEqual({
      'purchase-order': { whatsapp: false, email: true },
    });
    expect(prefsToSave(null, kinds, { whatsapp: true, email: true })).toBeNull();
  });
});
