// Rupee rounding and display shared by every screen, so a figure reads the same everywhere.

type Amount = number | string | null | undefined;

function toNumber(x: Amount): number | null {
  if (x === null || x === undefined || x === '') return null;
  const n = typeof x === 'number' ? x : Number(x);
  return Number.isFinite(n) ? n : null;
}

/**
 * x × 10^digits as a whole number, a half rounding away from zero. The number is read as the
 * shortest decimal that stands for it (what was typed), so 4.015, stored as 4.01499…, is four
 * rupees and one and a half paise and rounds to 402 paise. The server rounds by the same rule.
 */
export function scaled(x: number, digits: number): number {
  if (!Number.isFinite(x) || x === 0) return 0;
  const [mantissa, exp = '0'] = String(Math.abs(x)).split('e');
  const [whole, fraction = ''] = mantissa.split('.');
  const shift = digits + Number(exp) - fraction.length;
  let n = BigInt(whole + fraction);
  if (shift >= 0) {
    n *= 10n ** BigInt(shift);
  } else {
    const den = 10n ** BigInt(-shift);
    n = (2n * (n % den) >= den ? 1n : 0n) + n / den;
  }
  const out = Number(n);
  return x < 0 && out !== 0 ? -out : out;
}

/** Rupees to whole paise by the rounding rule above; missing or non-numeric → 0. */
export function toPaise(x: Amount): number {
  return scaled(toNumber(x) ?? 0, 2);
}

/** Rounds to paise, a half away from zero (see `scaled`). Missing or non-numeric → 0. */
export function round2(x: Amount): number {
  return toPaise(x) / 100;
}

const rupees = new Intl.NumberFormat('en-IN', {
  style: 'currency',
  currency: 'INR',
  minimumFractionDigits: 2,
  maximumFractionDigits: 2,
});

/** "₹1,23,456.70"; "₹0.00" for a missing value. */
export function formatCurrency(x: Amount): string {
  return rupees.format(round2(x));
}

export type BalanceColor = 'blue' | 'red' | 'green';
export type BalanceLabel = 'Settled' | 'To Pay' | 'To Receive';

// Sign in whole paise, so a leftover like 0.004 counts as settled.
function balanceSign(x: Amount): number {
  return Math.sign(Math.round((toNumber(x) ?? 0) * 100));
}

export function balanceColor(x: Amount): BalanceColor {
  const sign = balanceSign(x);
  return sign === 0 ? 'blue' : sign < 0 ? 'red' : 'green';
}

export function balanceLabel(x: Amount): BalanceLabel {
  const sign = balanceSign(x);
  return sign === 0 ? 'Settled' : sign < 0 ? 'To Pay' : 'To Receive';
}
