import { describe, expect, it } from 'vitest';
import { bankHint, paymentChoices, referenceField, type PaymentAccount } from './paymentChoice';

const bank: PaymentAccount = {
  id: 7,
  name: 'HDFC',
  type: 'bank',
  has_cheque_facility: true,
  available_contexts: { rtgs: ['invoice'], cheque: ['collection'] },
  upi_ids: [
    { upi_id: 'shop@hdfc', label: 'Counter', available_contexts: ['pos'] },
    { upi_id: 'accounts@hdfc', label: '' },
  ],
};

describe('payment choices', () => {
  it.each([
    ['invoice', ['7:rtgs', '7:upi:accounts@hdfc']],
    ['collection', ['7:cheque', '7:upi:accounts@hdfc']],
    ['pos', ['7:upi:shop@hdfc', '7:upi:accounts@hdfc']],
  ] as const)('a bank account in the %s context offers %j', (context, keys) => {
    expect(paymentChoices([bank], context).map((c) => c.key)).toEqual(keys);
  });

  it.each([
    ['7:rtgs', 'RTGS/NEFT', 'Ref / UTR No.'],
    ['7:cheque', 'Cheque', 'Cheque No.'],
    ['7:upi:shop@hdfc', 'UPI · Counter: shop@hdfc', 'Ref / UTR No.'],
    ['7:upi:accounts@hdfc', 'UPI · accounts@hdfc', 'Ref / UTR No.'],
  ])('%s reads %s and asks for %s', (key, hint, reference) => {
    const all = [
      ...paymentChoices([bank], 'invoice'),
      ...paymentChoices([bank], 'collection'),
      ...paymentChoices([bank], 'pos'),
    ];
    const choice = all.find((c) => c.key === key);
    expect([bankHint(choice), referenceField(choice)?.label]).toEqual([hint, reference]);
  });

  it('asks no reference for cash or credit and gives them no hint', () => {
    const [cash, credit] = paymentChoices(
      [
        { id: 1, name: 'Cash', type: 'cash' },
        { id: 2, name: 'Credit', type: 'credit' },
      ],
      'invoice',
    );
    expect([bankHint(cash), referenceField(cash), referenceField(credit)]).toEqual(['', null, null]);
  });
});
