// Which screens show a printable document: the client route of each document's edit screen, the
// server path its rendering lives under, and the print-settings type its templates belong to.
import type { DocumentType } from './printSettingsApi';

export interface PrintableDocument {
  /** Server collection, e.g. "sales/invoices"; `<path>/<id>/print` renders one document. */
  path: string;
  type: DocumentType;
  title: string;
}

const BY_ROUTE: Record<string, PrintableDocument> = {
  '/sales/invoices/:id/edit': { path: 'sales/invoices', type: 'invoice', title: 'Sales Invoice' },
  '/sales/quotations/:id/edit': { path: 'sales/quotations', type: 'quotation', title: 'Quotation' },
  '/sales/returns/:id/edit': { path: 'sales/returns', type: 'sales-return', title: 'Sales Return' },
  '/sales/payment-receipts/:id/edit': {
    path: 'sales/payment-receipts',
    type: 'payment-receipt',
    title: 'Payment Receipt',
  },
  '/sales/credit-notes/:id/edit': { path: 'sales/credit-notes', type: 'credit-note', title: 'Credit Note' },
  '/pos/invoices/:id/edit': { path: 'sales/pos-invoices', type: 'pos-receipt', title: 'POS Invoice' },
  '/purchase/orders/:id/edit': { path: 'purchase/orders', type: 'purchase-order', title: 'Purchase Order' },
  '/purchase/invoices/:id/edit': {
    path: 'purchase/invoices',
    type: 'purchase-bill',
    title: 'Purchase Invoice',
  },
  '/purchase/returns/:id/edit': {
    path: 'purchase/returns',
    type: 'purchase-return',
    title: 'Purchase Return',
  },
  '/purchase/bill-payments/:id/edit': {
    path: 'purchase/bill-payments',
    type: 'purchase-bill-receipt',
    title: 'Bill Payment Receipt',
  },
  '/purchase/debit-notes/:id/edit': { path: 'purchase/debit-notes', type: 'debit-note', title: 'Debit Note' },
};

/** The document a route pattern (as matched by the router, e.g. "/sales/invoices/:id/edit") shows. */
export function printableDocument(routePattern: string): PrintableDocument | null {
  return BY_ROUTE[routePattern] ?? null;
}
