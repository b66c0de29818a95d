import { describe, expect, it } from 'vitest';
import { z } from 'zod';
import { validate } from './validate';

const invoice = z.object({
  party_id: z.number({ message: 'Select a party' }),
  items: z.array(z.object({ qty: z.number().positive('Quantity must be positive') })).min(1, 'Add an item'),
});

describe('validate', () => {
  it.each([
    [{ party_id: 1, items: [{ qty: 1 }] }, true, {}],
    [{ items: [] }, false, { party_id: 'Select a party', items: 'Add an item' }],
    [
      { party_id: 1, items: [{ qty: 1 }, { qty: -2 }] },
      false,
      { 'items.1.qty': 'Quantity must be positive' },
    ],
  ])('%j → valid %s with errors %j', (form, isValid, errors) => {
    expect(validate(invoice, form)).toEqual({ isValid, errors });
  });

  it('keeps only the first message of a field', () => {
    const code = z.string().min(6, 'Too short').regex(/^\d+$/, 'Digits only');
    expect(validate(z.object({ code }), { code: 'ab' }).errors).toEqual({ code: 'Too short' });
  });
});
