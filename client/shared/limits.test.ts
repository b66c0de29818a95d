import { describe, expect, it } from 'vitest';
import { charCount, counterText, truncateText } from './limits';

describe('counterText', () => {
  it.each([
    // used, max, text, level
    [0, 100, '0/100', 'normal'],
    [89, 100, '89/100', 'normal'],
    [90, 100, '10 characters remaining', 'warning'], // exactly 10% left
    [99, 100, '1 character remaining', 'warning'],
    [100, 100, '100/100', 'limit'],
    [101, 100, '1 characters over limit', 'error'],
    [130, 100, '30 characters over limit', 'error'],
    [8, 10, '8/10', 'normal'], // 2 left is 20% of a short field
    [9, 10, '1 character remaining', 'warning'],
    [14, 15, '1 character remaining', 'warning'],
    [13, 15, '13/15', 'normal'],
  ])('%i of %i → "%s"', (used, max, text, level) => {
    expect(counterText(used, max)).toEqual({ text, level });
  });
});

describe('counting and cutting', () => {
  it('counts an emoji as one character', () => {
    expect(charCount('₹ 😀')).toBe(3);
    expect(charCount(null)).toBe(0);
  });

  it.each([
    ['Short name', 30, 'Short name'],
    ['Sri Lakshmi Venkateswara Traders Pvt Ltd', 20, 'Sri Lakshmi Venkate…'],
    ['exactly', 7, 'exactly'],
    [null, 10, ''],
  ])('truncateText(%s, %i)', (text, max, expected) => {
    expect(truncateText(text, max)).toBe(expected);
    expect(charCount(truncateText(text, max))).toBeLessThanOrEqual(max);
  });
});
