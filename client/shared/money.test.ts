import { describe, expect, it } from 'vitest';
import { balanceColor, balanceLabel, formatCurrency, round2 } from './money';
import cases from './money-cases.json';

describe('round2', () => {
  // The table the server's tests read too.
  it.each(cases.round2)('%s → %s (shared case)', (value, expected) => {
    expect(round2(value)).toBe(expected);
  });

  it.each([
    ['19.999', 20],
    ['-0.004', 0],
    [-0.001, 0], // never a negative zero, which would print as "-₹0.00"
    [null, 0],
    [undefined, 0],
    ['', 0],
    ['abc', 0],
    [Number.NaN, 0],
    [Number.POSITIVE_INFINITY, 0],
    [123456789.125, 123456789.13],
  ])('%s → %s', (value, expected) => {
    expect(Object.is(round2(value), expected)).toBe(true);
  });
});

describe('formatCurrency', () => {
  it.each([
    [123456.7, '₹1,23,456.70'],
    [12345678.9, '₹1,23,45,678.90'],
    [999.999, '₹1,000.00'],
    [1.005, '₹1.01'],
    [-1234.5, '-₹1,234.50'],
    [0, '₹0.00'],
    [null, '₹0.00'],
    [undefined, '₹0.00'],
    ['not a number', '₹0.00'],
  ])('%s → %s', (value, expected) => {
    expect(formatCurrency(value)).toBe(expected);
  });
});

describe('balance colour and label', () => {
  it.each([
    [0, 'blue', 'Settled'],
    [null, 'blue', 'Settled'],
    [0.004, 'blue', 'Settled'], // below half a paisa
    [-0.004, 'blue', 'Settled'],
    [0.005, 'green', 'To Receive'],
    [250, 'green', 'To Receive'],
    [-0.01, 'red', 'To Pay'],
    ['-1200.5', 'red', 'To Pay'],
  ])('%s → %s, %s', (value, color, label) => {
    expect(balanceColor(value)).toBe(color);
    expect(balanceLabel(value)).toBe(label);
  });
});
