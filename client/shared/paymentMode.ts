// Labels and badge tones of payment modes as documents and ledgers carry them.

export type BadgeTone = 'success' | 'warning' | 'primary' | 'danger' | 'info';

const MODES: Record<string, { label: string; tone: BadgeTone }> = {
  CASH: { label: 'Cash', tone: 'success' },
  CREDIT: { label: 'Credit', tone: 'warning' },
  CHEQUE: { label: 'Cheque', tone: 'danger' },
  BANK: { label: 'RTGS/NEFT', tone: 'primary' },
  NEFT: { label: 'RTGS/NEFT', tone: 'primary' },
  UPI: { label: 'UPI', tone: 'primary' },
  WALLET: { label: 'Wallet', tone: 'primary' },
  'UPI/BANK': { label: 'UPI / Bank', tone: 'primary' },
};

/** The badge for a mode key; unknown keys keep their own text with a neutral tone, empty keys none. */
export function paymentModeBadge(key: string | null | undefined): { label: string; tone: BadgeTone } | null {
  const raw = (key ?? '').trim();
  if (!raw) return null;
  return MODES[raw.toUpperCase()] ?? { label: raw, tone: 'info' };
}

export function paymentModeLabel(key: string | null | undefined): string {
  return paymentModeBadge(key)?.label ?? '';
}
