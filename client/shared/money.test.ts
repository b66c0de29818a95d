import { describe, expect, it } from 'vitest';
import { balanceColor, balanceLabel, formatCurrency, posRound2, round2 } from './money';

describe('round2 and posRound2', () => {
  it.each([
    // value, round2, posRound2
    [1.005, 1.01, 1], // stored as 1.00499…: only the epsilon lifts it over the half
    [1.235, 1.24, 1.24],
    [2.675, 2.68, 2.68],
    [0.125, 0.13, 0.13],
    [-1.005, -1, -1],
    [-2.345, -2.34, -2.35],
    [-0.001, 0, 0], // never a negative zero, which would print as "-₹0.00"
    [123456.789, 123456.79, 123456.79],
    ['19.999', 20, 20],
    [null, 0, 0],
    [undefined, 0, 0],
    ['', 0, 0],
    ['abc', 0, 0],
    [Number.NaN, 0, 0],
    [Number.POSITIVE_INFINITY, 0, 0],
  ])('%s → %s (point of sale %s)', (value, expected, pos) => {
    expect(Object.is(round2(value), expected)).toBe(true);
    expect(Object.is(posRound2(value), pos)).toBe(true);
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
