// The credit notes list's place in the shared list conventions.
import type { DocListOptions } from '@/shared/lists/useDocumentList';

export const CREDIT_NOTES_LIST: DocListOptions = {
  resource: 'sales/credit-notes',
  partyKey: 'customer_ids',
  partyAddress: 'party_id',
  extras: [{ key: 'remarks_search', typed: true }],
  optionsPath: 'sales/credit-notes/options',
  loadFailed: 'Failed to fetch credit notes',
};

/** The "Remarks" cell: why the note was deleted, else the note's own remarks. */
export function remarksText(r: Record<string, unknown>): string {
  return String(r.delete_remarks || r.remarks || '—');
}
