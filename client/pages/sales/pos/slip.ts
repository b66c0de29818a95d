// The receipt slip built on the device for every sale, and its two printed forms: ESC/POS bytes
// for a receipt printer and HTML for the thermal preview. Both walk the same list of lines.
import type { SaleSlip } from '@/core/outbox/salesOutbox';
import { round2 } from '@/shared/money';

export interface FullSlip extends SaleSlip {
  companyName: string;
  reference: string | undefined;
  date: string; // ISO time of completion
  partyName: string;
  partyPhone: string | null;
  lines: { name: string; qty: number; unitPrice: number; lineTotal: number }[];
  subtotal: number;
  taxTotal: number;
  fare: number;
  discount: number; // the MRP saving
  roundOff: number;
  grandTotal: number;
  payments: { name: string; amount: number }[];
  changeDue: number;
  lineCount: number;
  totalQty: number;
  offline: boolean;
}

/** "12,34,567.50": the last three integer digits, then pairs. */
export function indianGrouped(x: number): string {
  const [whole, frac] = Math.abs(round2(x)).toFixed(2).split('.');
  const head = whole.slice(0, -3);
  const tail = whole.slice(-3);
  const grouped = head ? `${head.replace(/\B(?=(\d{2})+(?!\d))/g, ',')},${tail}` : tail;
  return `${grouped}.${frac}`;
}

export function slipMoney(x: number): string {
  return `${x < 0 && round2(x) !== 0 ? '-' : ''}Rs ${indianGrouped(x)}`;
}

export function slipQty(q: number): string {
  return Number.isInteger(q) ? String(q) : q.toFixed(2);
}

const MONTHS = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];

/** "5 Mar 2026  12:05 AM" in the device's local time. */
export function slipDate(iso: string): string {
  const d = new Date(iso);
  if (Number.isNaN(d.getTime())) return iso;
  const h = d.getHours();
  const mm = String(d.getMinutes()).padStart(2, '0');
  return `${d.getDate()} ${MONTHS[d.getMonth()]} ${d.getFullYear()}  ${h % 12 || 12}:${mm} ${h < 12 ? 'AM' : 'PM'}`;
}

function label(name: string, value: string): string {
  return `${name.padEnd(6, ' ')}: ${value}`;
}

export function twoCol(left: string, right: string, cols: number): string {
  const r = right.slice(0, cols);
  const width = Math.max(0, cols - r.length);
  return left.slice(0, width).padEnd(width, ' ') + r;
}

type Op =
  | { kind: 'title'; text: string }
  | { kind: 'subtitle'; text: string }
  | { kind: 'feed' }
  | { kind: 'label'; text: string; first?: boolean }
  | { kind: 'row'; left: string; right: string; total?: boolean }
  | { kind: 'text'; text: string }
  | { kind: 'divider' }
  | { kind: 'center'; text: string; first?: boolean };

function ops(slip: FullSlip): Op[] {
  const out: Op[] = [
    { kind: 'title', text: slip.companyName || 'Sales Receipt' },
    { kind: 'subtitle', text: 'Sales Receipt' },
    { kind: 'feed' },
  ];
  const labels = [
    slip.reference ? label('Ref', slip.reference) : null,
    label('Date', slipDate(slip.date)),
    label('Party', slip.partyName),
    slip.partyPhone ? label('Phone', slip.partyPhone) : null,
  ].filter((t): t is string => t !== null);
  labels.forEach((text, i) => out.push({ kind: 'label', text, first: i === 0 }));
  out.push({ kind: 'divider' });
  for (const l of slip.lines) {
    out.push({ kind: 'text', text: l.name });
    out.push({
      kind: 'row',
      left: `  ${slipQty(l.qty)} x ${indianGrouped(l.unitPrice)}`,
      right: slipMoney(l.lineTotal),
    });
  }
  out.push({ kind: 'divider' });
  out.push({ kind: 'row', left: 'Sub Total', right: slipMoney(slip.subtotal) });
  if (slip.taxTotal > 0) out.push({ kind: 'row', left: 'Tax', right: slipMoney(slip.taxTotal) });
  if (slip.fare > 0) out.push({ kind: 'row', left: 'Delivery', right: slipMoney(slip.fare) });
  if (slip.discount > 0) out.push({ kind: 'row', left: 'You Saved', right: slipMoney(slip.discount) });
  if (slip.roundOff !== 0) out.push({ kind: 'row', left: 'Round Off', right: slipMoney(slip.roundOff) });
  out.push({ kind: 'row', left: 'TOTAL', right: slipMoney(slip.grandTotal), total: true });
  for (const p of slip.payments) out.push({ kind: 'row', left: p.name, right: slipMoney(p.amount) });
  if (slip.changeDue > 0) out.push({ kind: 'row', left: 'Change', right: slipMoney(slip.changeDue) });
  out.push({ kind: 'divider' });
  out.push({ kind: 'center', text: `${slip.lineCount} item(s), qty ${slipQty(slip.totalQty)}`, first: true });
  out.push({ kind: 'feed' });
  out.push({ kind: 'center', text: 'Thank you for shopping!' });
  return out;
}

const ESC = 27;
const GS = 29;
const LF = 10;

/**
 * One byte per character. Code points above 255 print as "?", and so do control characters: a
 * typed name must never carry a command that cuts the paper or opens the drawer.
 */
function textBytes(s: string): number[] {
  const out: number[] = [];
  for (const ch of s) {
    const c = ch.codePointAt(0) ?? 63;
    out.push(c > 255 || c < 32 || (c >= 127 && c < 160) ? 63 : c);
  }
  return out;
}

/** GS "!" size byte: width and height 1..8. */
export function sizeByte(width: number, height: number): number {
  const clamp = (n: number) => Math.min(8, Math.max(1, Math.trunc(n)));
  return ((clamp(width) - 1) << 4) | (clamp(height) - 1);
}

export function slipEscPos(slip: FullSlip, cols: number): Uint8Array {
  const b: number[] = [ESC, 64];
  const align = (centre: boolean) => b.push(ESC, 97, centre ? 1 : 0);
  const bold = (on: boolean) => b.push(ESC, 69, on ? 1 : 0);
  const size = (w: number, h: number) => b.push(GS, 33, sizeByte(w, h));
  const line = (t: string) => b.push(...textBytes(t), LF);
  for (const op of ops(slip)) {
    switch (op.kind) {
      case 'title':
        align(true);
        bold(true);
        size(2, 2);
        line(op.text);
        break;
      case 'subtitle':
        size(1, 1);
        bold(false);
        line(op.text);
        break;
      case 'feed':
        b.push(LF);
        break;
      case 'label':
        if (op.first) align(false);
        line(op.text);
        break;
      case 'text':
        line(op.text);
        break;
      case 'divider':
        line('-'.repeat(cols));
        break;
      case 'row':
        if (op.total) {
          bold(true);
          size(1, 2);
          line(twoCol(op.left, op.right, cols));
          size(1, 1);
          bold(false);
        } else line(twoCol(op.left, op.right, cols));
        break;
      case 'center':
        if (op.first) align(true);
        line(op.text);
        break;
    }
  }
  b.push(LF, LF, LF, GS, 86, 1);
  return new Uint8Array(b);
}

export function escapeHtml(s: string): string {
  return s.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');
}

export function slipHtml(slip: FullSlip): string {
  const rows = ops(slip).map((op) => {
    switch (op.kind) {
      case 'title':
        return `<div style="text-align:center;font-weight:bold;font-size:16px">${escapeHtml(op.text)}</div>`;
      case 'subtitle':
      case 'center':
        return `<div style="text-align:center">${escapeHtml(op.text)}</div>`;
      case 'feed':
        return '<div style="height:6px"></div>';
      case 'label':
      case 'text':
        return `<div>${escapeHtml(op.text)}</div>`;
      case 'divider':
        return '<hr style="border:0;border-top:1px dashed #000;margin:4px 0">';
      case 'row': {
        const big = op.total ? ';font-weight:bold;font-size:14px' : '';
        return (
          `<div style="display:flex;justify-content:space-between;white-space:pre${big}">` +
          `<span>${escapeHtml(op.left)}</span><span>${escapeHtml(op.right)}</span></div>`
        );
      }
    }
  });
  return (
    '<div style="font:12px \'Courier New\',monospace;line-height:1.45;width:100%">' + rows.join('') + '</div>'
  );
}

export interface SlipInput {
  companyName: string;
  reference: string | null | undefined;
  now: Date;
  customer: { name: string; phone?: string | null } | null;
  walkin: { name: string; phone: string };
  lines: { name: string; qty: number; unitPrice: number }[];
  figures: { subtotal: number; tax: number; saving: number; round_off: number; grand_total: number };
  fare: number;
  payments: { name: string; amount: number }[];
  changeDue: number;
  offline: boolean;
}

export function buildSlip(input: SlipInput): FullSlip {
  const walkName = input.walkin.name.trim();
  const walkPhone = input.walkin.phone.trim();
  return {
    companyName: input.companyName,
    reference: input.reference ?? undefined,
    date: input.now.toISOString(),
    partyName: input.customer?.name || walkName || 'Walk-in',
    partyPhone: (input.customer ? input.customer.phone : walkPhone) || null,
    lines: input.lines.map((l) => ({ ...l, lineTotal: round2(l.unitPrice * l.qty) })),
    subtotal: input.figures.subtotal,
    taxTotal: input.figures.tax,
    fare: input.fare,
    discount: input.figures.saving,
    roundOff: input.figures.round_off,
    grandTotal: input.figures.grand_total,
    payments: input.payments.filter((p) => p.amount > 0),
    changeDue: input.changeDue,
    lineCount: input.lines.length,
    totalQty: input.lines.reduce((s, l) => s + l.qty, 0),
    offline: input.offline,
  };
}
