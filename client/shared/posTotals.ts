// The point of sale's bill, worked in whole paise in the order the cashier sees it build up
// (subtotal, discount, GST, exclusive GST after the discount, fare, whole-rupee round-off). The
// server books a POS sale with the same steps and the same rounding, so the device's bill and the
// invoice always agree.
import { scaled } from './money';

export interface PosLine {
  quantity: number;
  unit_price: number;
  tax_rate: number; // percent; 0 without tax
  is_tax_inclusive: boolean;
}

export interface PosTotalsInput {
  lines: PosLine[];
  discount_type: 'percent' | 'flat' | null;
  discount_value: number;
  fare: number;
  interState: boolean;
}

export interface PosLineFigures {
  discount: number;
  tax: number;
  cgst: number;
  sgst: number;
  igst: number;
}

/** Rupees, each a whole number of paise. */
export interface PosTotals {
  subtotal: number;
  discount: number;
  tax: number; // all GST, the inclusive lines' included
  exclusive_tax: number; // GST on top of prices, before the discount
  pre_round: number;
  grand_total: number;
  round_off: number;
  cgst: number;
  sgst: number;
  igst: number;
  lines: PosLineFigures[];
}

const EXACT = 10_000_000n; // paise × quantity thousandths × rate basis points

/** num / den to the nearest integer, a half away from zero (den > 0). */
function divRound(num: bigint, den: bigint): bigint {
  const neg = num < 0n;
  const a = neg ? -num : num;
  const q = a / den + (2n * (a % den) >= den ? 1n : 0n);
  return neg ? -q : q;
}

/** Shares total over weights in proportion; the paise left over go to the heaviest (first of equals). */
function apportion(total: bigint, weights: bigint[]): bigint[] {
  const sum = weights.reduce((a, b) => a + b, 0n);
  if (sum === 0n) return weights.map(() => 0n);
  let heaviest = 0;
  const out = weights.map((w, i) => {
    if (w > weights[heaviest]) heaviest = i;
    return divRound(total * w, sum);
  });
  out[heaviest] += total - out.reduce((a, b) => a + b, 0n);
  return out;
}

const rupees = (paise: bigint): number => Number(paise) / 100;

export function posTotals(input: PosTotalsInput): PosTotals {
  const { lines } = input;
  const value = lines.map((l) => BigInt(scaled(l.unit_price, 2)) * BigInt(scaled(l.quantity, 3)));
  const bp = lines.map((l) => BigInt(scaled(l.tax_rate, 2)));
  const subtotal = divRound(
    value.reduce((a, b) => a + b, 0n),
    1000n,
  );
  let discount = 0n;
  const asked = BigInt(scaled(input.discount_value, 2));
  if (asked > 0n && subtotal > 0n) {
    if (input.discount_type === 'percent') discount = divRound(subtotal * asked, 10000n);
    if (input.discount_type === 'flat') discount = asked;
    if (discount > subtotal) discount = subtotal;
  }
  // The discount factor (subtotal − discount) / subtotal, kept as its two parts.
  const kept = subtotal > 0n ? subtotal - discount : 1n;
  const whole = subtotal > 0n ? subtotal : 1n;

  const lineTax = lines.map((l, i) => {
    if (bp[i] <= 0n) return 0n;
    if (l.is_tax_inclusive) return divRound(value[i] * bp[i], 1000n * (10000n + bp[i])) * EXACT;
    return value[i] * bp[i];
  });
  const allTax = lineTax.reduce((a, b) => a + b, 0n);
  const exclusive = lineTax.reduce((a, t, i) => (lines[i].is_tax_inclusive ? a : a + t), 0n);
  const tax = divRound(allTax * kept, EXACT * whole);
  const exclusiveTax = divRound(exclusive, EXACT);
  const fare = BigInt(scaled(input.fare, 2));
  const preRound = subtotal - discount + divRound(exclusiveTax * kept, whole) + fare;
  const grand = divRound(preRound, 100n) * 100n;

  // Line shares: the discount by value; the tax first between rates, then within a rate by each
  // line's own tax, so leftover paise stay with their rate and never reach a line without tax.
  const lineDiscount = apportion(discount, value);
  const share = lines.map(() => 0n);
  const rates = [...new Set(bp.filter((_, i) => lineTax[i] > 0n))].sort((a, b) =>
    a < b ? -1 : a > b ? 1 : 0,
  );
  const members = rates.map((r) => lines.map((_, i) => i).filter((i) => lineTax[i] > 0n && bp[i] === r));
  const byRate = apportion(
    tax,
    members.map((m) => m.reduce((a, i) => a + lineTax[i], 0n)),
  );
  members.forEach((m, k) => {
    const parts = apportion(
      byRate[k],
      m.map((i) => lineTax[i]),
    );
    m.forEach((i, j) => (share[i] = parts[j]));
  });

  let cgst = 0n;
  let sgst = 0n;
  let igst = 0n;
  const halves = share.map(() => 0n);
  if (input.interState) {
    igst = tax;
  } else {
    // CGST takes the document's odd paisa; odd line paise go to CGST on the largest lines first.
    cgst = divRound(tax, 2n);
    sgst = tax - cgst;
    share.forEach((t, i) => (halves[i] = t / 2n));
    let extra = cgst - halves.reduce((a, b) => a + b, 0n);
    const odd = share
      .map((t, i) => i)
      .filter((i) => share[i] % 2n !== 0n)
      .sort((a, b) => (value[a] > value[b] ? -1 : value[a] < value[b] ? 1 : a - b));
    for (const i of odd) {
      if (extra <= 0n) break;
      halves[i] += 1n;
      extra -= 1n;
    }
  }
  return {
    subtotal: rupees(subtotal),
    discount: rupees(discount),
    tax: rupees(tax),
    exclusive_tax: rupees(exclusiveTax),
    pre_round: rupees(preRound),
    grand_total: rupees(grand),
    round_off: rupees(grand - preRound),
    cgst: rupees(cgst),
    sgst: rupees(sgst),
    igst: rupees(igst),
    lines: share.map((t, i) => ({
      discount: rupees(lineDiscount[i]),
      tax: rupees(t),
      cgst: input.interState ? 0 : rupees(halves[i]),
      sgst: input.interState ? 0 : rupees(t - halves[i]),
      igst: input.interState ? rupees(t) : 0,
    })),
  };
}
