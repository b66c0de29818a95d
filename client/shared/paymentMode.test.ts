import { describe, expect, it } from 'vitest';
import { mount } from '@vue/test-utils';
import ElementPlus from 'element-plus';
import PaymentModeBadge from './PaymentModeBadge.vue';
import { paymentModeBadge, paymentModeLabel } from './paymentMode';

describe('payment-mode labels', () => {
  it.each([
    ['CASH', 'Cash'],
    ['cash', 'Cash'],
    ['Credit', 'Credit'],
    ['CHEQUE', 'Cheque'],
    ['BANK', 'RTGS/NEFT'],
    ['neft', 'RTGS/NEFT'],
    ['UPI', 'UPI'],
    ['wallet', 'Wallet'],
    ['upi/bank', 'UPI / Bank'],
    ['Card on delivery', 'Card on delivery'],
    ['', ''],
    [null, ''],
  ])('%s → "%s"', (key, label) => {
    expect(paymentModeLabel(key)).toBe(label);
  });

  it('gives unknown modes a neutral badge and empty modes none', () => {
    expect(paymentModeBadge('Barter')).toEqual({ label: 'Barter', tone: 'info' });
    expect(paymentModeBadge('CASH')?.tone).not.toBe('info');
    const badge = (mode: string) =>
      mount(PaymentModeBadge, { props: { mode }, global: { plugins: [ElementPlus] } });
    expect(badge('').text()).toBe('');
    expect(badge('upi').text()).toBe('UPI');
  });
});
