import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { describe, expect, it } from 'vitest';
import {
  buildSlip,
  escapeHtml,
  indianGrouped,
  sizeByte,
  slipDate,
  slipEscPos,
  slipHtml,
  twoCol,
} from './slip';

// Local times: the slip prints the device's clock.
const slip = buildSlip({
  companyName: 'Shree Traders',
  reference: 'OFF-3F9A2C',
  now: new Date(2026, 2, 5, 0, 5),
  customer: null,
  walkin: { name: ' Asha\x1bi ', phone: '98765' },
  lines: [
    { name: 'Basmati Rice 5kg', qty: 1, unitPrice: 1234567.5 },
    { name: 'Soap', qty: 2.5, unitPrice: 40 },
  ],
  figures: { subtotal: 1234667.5, tax: 18, saving: 10, round_off: 0.5, grand_total: 1234668 },
  fare: 0,
  payments: [
    { name: 'Cash', amount: 1234668 },
    { name: 'UPI', amount: 0 },
  ],
  changeDue: 32,
  offline: true,
});

describe('slip text', () => {
  it.each([
    [1234567.5, '12,34,567.50'],
    [999.999, '1,000.00'],
    [0, '0.00'],
    [100000, '1,00,000.00'],
  ])('%d groups as %s', (n, text) => {
    expect(indianGrouped(n)).toBe(text);
  });

  it('dates in 12-hour form', () => {
    expect(slipDate(new Date(2026, 2, 5, 0, 5).toISOString())).toBe('5 Mar 2026  12:05 AM');
    expect(slipDate(new Date(2026, 11, 25, 12, 40).toISOString())).toBe('25 Dec 2026  12:40 PM');
  });

  it('two columns cut the left side to make room', () => {
    expect(twoCol('Sub Total', 'Rs 10.00', 20)).toBe('Sub Total   Rs 10.00');
    expect(twoCol('A very long item name', 'Rs 1,00,000.00', 20)).toBe('A veryRs 1,00,000.00');
  });

  it('clamps the size byte', () => {
    expect([sizeByte(2, 2), sizeByte(1, 2), sizeByte(0, 9)]).toEqual([0x11, 0x01, 0x07]);
  });

  it('escapes HTML and keeps payments above 0 only', () => {
    expect(escapeHtml('<b>A & B</b>')).toBe('&lt;b&gt;A &amp; B&lt;/b&gt;');
    expect(slip.payments).toEqual([{ name: 'Cash', amount: 1234668 }]);
    expect(slipHtml({ ...slip, partyName: '<script>' })).toContain('Party : &lt;script&gt;');
  });
});

describe('ESC/POS slip', () => {
  // The golden files are the bytes a printer receives; a control character typed into a name
  // prints as "?" instead of acting on the printer.
  it.each([32, 48])('matches the golden bytes at %i columns', (cols) => {
    const golden = readFileSync(resolve(__dirname, `testdata/slip-${cols}.bin`));
    const bytes = slipEscPos(slip, cols);
    expect(Buffer.from(bytes).equals(golden)).toBe(true);
    expect(Buffer.from(bytes).includes(Buffer.from('Party : Asha?i'))).toBe(true);
  });
});
