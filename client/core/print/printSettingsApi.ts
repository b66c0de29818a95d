// The tenant's print settings on the server, and the page-wide cache every print button reads.
import { api } from '@/core/api/client';
import { apiBaseUrl } from '@/core/config';

export type DocumentType =
  | 'invoice'
  | 'quotation'
  | 'challan'
  | 'sales-return'
  | 'payment-receipt'
  | 'pos-receipt'
  | 'credit-note'
  | 'purchase-order'
  | 'purchase-bill'
  | 'purchase-return'
  | 'purchase-bill-receipt'
  | 'debit-note';

export interface PrintTemplate {
  id: number;
  slug: string;
  name: string;
  format: string;
}

export type PrintConfig = Record<string, unknown> & {
  copies_mode?: 'single' | 'duplicate' | 'triplet';
  copy_labels?: string[];
  enabled_template_ids?: number[];
  share_default_template_slug?: string | null;
};

export interface TypeSetting {
  template_id: number | null;
  config: PrintConfig;
}

export interface BankPaymentMethod {
  id: number;
  name: string;
  bank_name?: string | null;
  account_number?: string | null;
  ifsc_code?: string | null;
}

export interface PrintSettings {
  settings: Record<string, TypeSetting>;
  templates: Record<string, PrintTemplate[]>;
  hide_watermark?: boolean;
  logo_url?: string | null;
  bank_payment_method_id?: number | null;
  show_bank?: boolean;
  company_name?: string;
  bank_payment_methods?: BankPaymentMethod[];
}

export type DocumentSettings = Record<string, unknown> & { terms: string[]; notes: string | null };

export const printSettingsApi = {
  async getAll(): Promise<PrintSettings> {
    return (await api.get('print-settings')).data.data;
  },
  async update(type: string, templateId: number | null, config: PrintConfig): Promise<TypeSetting> {
    return (await api.put(`print-settings/${type}`, { template_id: templateId, config })).data.data;
  },
  /** A short-lived ticket that opens the live preview page of this session (a frame sends no headers). */
  async previewTicket(): Promise<string> {
    return (await api.post('print-preview/ticket', {})).data.data.ticket;
  },
  async getDocumentSettings(type: string): Promise<DocumentSettings> {
    return (await api.get(`document-settings/${type}`)).data.data;
  },
  async updateDocumentSettings(type: string, body: Record<string, unknown>): Promise<DocumentSettings> {
    return (await api.put(`document-settings/${type}`, body)).data.data;
  },
  async updateBranding(
    hideWatermark: boolean,
    logoUrl: string | null,
    bankPaymentMethodId: number | null,
    showBank = true,
  ): Promise<unknown> {
    const body = {
      hide_watermark: hideWatermark,
      logo_url: logoUrl,
      bank_payment_method_id: bankPaymentMethodId,
      show_bank: showBank,
    };
    return (await api.put('print-settings/branding', body)).data.data;
  },
};

let cached: PrintSettings | null = null;
let pending: Promise<PrintSettings> | null = null;

/** The print settings, fetched once per page; concurrent first reads share one request. */
export function loadPrintSettings(): Promise<PrintSettings> {
  if (cached) return Promise.resolve(cached);
  if (!pending) {
    pending = printSettingsApi
      .getAll()
      .then((s) => {
        cached = s;
        return s;
      })
      .finally(() => {
        // A failure is not kept: the next read asks again.
        pending = null;
      });
  }
  return pending;
}

/** Called after every change so that the next read fetches the settings again. */
export function clearPrintSettingsCache(): void {
  cached = null;
  pending = null;
}

/**
 * The server's live preview page for unsaved settings, as a frame address. It carries a preview
 * ticket, never the access token: a frame's address ends up in history and server logs.
 */
export function livePreviewUrl(
  ticket: string,
  type: string,
  slug: string,
  options: Record<string, unknown>,
): string {
  const root = apiBaseUrl().replace(/\/api$/, '');
  const params = new URLSearchParams();
  params.set('type', type === '__global__' ? 'invoice' : type);
  if (slug) params.set('slug', slug);
  for (const [key, value] of Object.entries(options)) {
    if (value === undefined || value === null) continue;
    if (Array.isArray(value)) {
      // Terms go as terms[i]; an empty list still says so.
      if (value.length === 0) params.set(key, '');
      value.forEach((v, i) => params.set(`${key}[${i}]`, String(v)));
    } else if (typeof value === 'boolean') {
      params.set(key, value ? '1' : '0');
    } else {
      params.set(key, String(value));
    }
  }
  params.set('ticket', ticket);
  return `${root}/print-preview/live?${params.toString()}`;
}
