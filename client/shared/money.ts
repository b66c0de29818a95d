// Rupee rounding and display shared by every screen, so a figure reads the same everywhere.

type Amount = number | string | null | undefined;

function toNumber(x: Amount): number | null {
  if (x === null || x === undefined || x === '') return null;
  const n = typeof x === 'number' ? x : Number(x);
  return Number.isFinite(n) ? n : null;
}

/**
 * Rounds to paise, halves up. The machine epsilon nudges values such as 1.005, stored as
 * 1.00499…, over the half so they round the way they were typed. Missing or non-numeric → 0.
 */
export function round2(x: Amount): number {
  const n = toNumber(x);
  if (n === null) return 0;
  return Math.round((n + Number.EPSILON) * 100) / 100 || 0;
}

/** The point of sale's rounding for its own figures: halves up, without the epsilon. */
export function posRound2(x: Amount): number {
  const n = toNumber(x);
  if (n === null) return 0;
  return Math.round(n * 100) / 100 || 0;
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
