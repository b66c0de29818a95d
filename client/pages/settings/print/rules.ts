// Rules of the print settings editor that do not depend on the screen.
import type { PrintConfig, PrintTemplate } from '@/core/print/printSettingsApi';
import { DEFAULT_COPY_LABELS } from '@/core/print/usePrint';

export const GLOBAL = '__global__';

export const TYPE_GROUPS: { label: string; types: { key: string; label: string }[] }[] = [
  { label: 'Common', types: [{ key: GLOBAL, label: 'Global Defaults' }] },
  {
    label: 'Sales',
    types: [
      { key: 'invoice', label: 'Sales Invoice' },
      { key: 'quotation', label: 'Quotation' },
      { key: 'challan', label: 'Delivery Challan' },
      { key: 'sales-return', label: 'Sales Return' },
      { key: 'payment-receipt', label: 'Payment Receipt' },
      { key: 'pos-receipt', label: 'POS Invoice' },
      { key: 'credit-note', label: 'Credit Note' },
    ],
  },
  {
    label: 'Purchase',
    types: [
      { key: 'purchase-order', label: 'Purchase Order' },
      { key: 'purchase-bill', label: 'Purchase Invoice' },
      { key: 'purchase-return', label: 'Purchase Return' },
      { key: 'purchase-bill-receipt', label: 'Bill Payment Receipt' },
      { key: 'debit-note', label: 'Debit Note' },
    ],
  },
];

export const DOCUMENT_TYPES = TYPE_GROUPS.slice(1).flatMap((g) => g.types.map((t) => t.key));

export const SHOW_FLAGS: { key: string; label: string; hint: string }[] = [
  { key: 'show_logo', label: 'Company Logo', hint: 'Logo at top of document' },
  { key: 'show_hsn', label: 'HSN / SAC Code', hint: 'HSN column on line items' },
  { key: 'show_batch_no', label: 'Batch Number', hint: 'Batch no. on each item row' },
  { key: 'show_expiry', label: 'Expiry Date', hint: 'Expiry on each item row' },
  { key: 'show_discount', label: 'Discount', hint: 'Per-item and total discount' },
  { key: 'show_outstanding', label: 'Outstanding Balance', hint: 'Customer outstanding summary' },
  { key: 'show_narration', label: 'Narration / Remarks', hint: 'Order narration on document' },
  { key: 'show_tax_breakup', label: 'GST Tax Breakup', hint: 'CGST / SGST / IGST table below items' },
];

export const BANK_FIELDS = [
  'bank_account_holder',
  'bank_name',
  'bank_account_no',
  'bank_ifsc',
  'bank_upi_id',
  'bank_branch',
  'bank_swift',
  'bank_micr',
  'bank_account_type',
] as const;

export function configDefaults(): PrintConfig {
  return {
    color_accent: '#2563eb',
    paper_size: 'A4',
    page_margin: '10mm 12mm',
    thermal_width: '80mm',
    show_logo: true,
    show_hsn: true,
    show_batch_no: false,
    show_expiry: false,
    show_discount: true,
    show_outstanding: true,
    show_narration: true,
    show_tax_breakup: true,
    copies_mode: 'single',
    copy_labels: [...DEFAULT_COPY_LABELS],
    share_copies_mode: 'single',
    share_link_expiry_days: 30,
    share_default_template_slug: null,
    enabled_template_ids: [],
  };
}

/** A type's editable config: defaults under its saved one, labels and enabled list made whole. */
export function editableConfig(saved: PrintConfig | undefined, templates: PrintTemplate[]): PrintConfig {
  const config: PrintConfig = { ...configDefaults(), ...(saved ?? {}) };
  if (!Array.isArray(config.copy_labels) || config.copy_labels.length < 3)
    config.copy_labels = [...DEFAULT_COPY_LABELS];
  if (!config.enabled_template_ids?.length) config.enabled_template_ids = templates.map((t) => t.id);
  return config;
}

const MM_TO_PX = 96 / 25.4;
const SHEETS: Record<string, [number, number]> = { A4: [794, 1123], A5: [559, 794], Letter: [816, 1056] };

/** Preview sheet size in px for a paper setting, or for a thermal roll. */
export function sheetSize(config: PrintConfig, thermal: boolean): { width: number; height: number } {
  if (thermal) {
    const mm = parseFloat(String(config.thermal_width ?? ''));
    return { width: Number.isFinite(mm) && mm > 0 ? Math.round(mm * MM_TO_PX) : 303, height: 1000 };
  }
  const paper = String(config.paper_size ?? 'A4');
  if (SHEETS[paper]) return { width: SHEETS[paper][0], height: SHEETS[paper][1] };
  const m = /^(\d+(?:\.\d+)?)mm (\d+(?:\.\d+)?)mm$/.exec(paper);
  if (!m) return { width: 794, height: 1123 };
  return { width: Math.round(Number(m[1]) * MM_TO_PX), height: Math.round(Number(m[2]) * MM_TO_PX) };
}

/** Switching a template on or off; the last one stays on, and a removed default moves on. */
export function toggleTemplate(
  config: PrintConfig,
  templates: PrintTemplate[],
  templateId: number | null,
  id: number,
  on: boolean,
): { enabled: number[]; templateId: number | null } {
  const current = config.enabled_template_ids?.length
    ? [...config.enabled_template_ids]
    : templates.map((t) => t.id);
  if (on) {
    if (!current.includes(id)) current.push(id);
    return { enabled: current, templateId };
  }
  if (current.length <= 1 || !current.includes(id)) return { enabled: current, templateId };
  const enabled = current.filter((x) => x !== id);
  if (templateId !== id) return { enabled, templateId };
  const next = templates.find((t) => enabled.includes(t.id));
  return { enabled, templateId: next?.id ?? null };
}

export function nonBlankTerms(terms: string[]): string[] {
  return terms.filter((t) => t.trim() !== '');
}
