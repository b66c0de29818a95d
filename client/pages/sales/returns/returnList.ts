// The sales returns list's place in the shared list conventions.
import type { DeleteTexts, DocListOptions } from '@/shared/lists/useDocumentList';

export const RETURNS_LIST: DocListOptions = {
  resource: 'sales/returns',
  partyKey: 'customer_ids',
  partyAddress: 'party_id',
  optionsPath: 'sales/returns/options',
  loadFailed: 'Failed to fetch sales returns',
};

export const RETURN_DELETE_TEXTS: DeleteTexts = {
  title: 'Delete Return',
  message: 'Are you sure you want to delete this return? This action cannot be undone.',
  done: 'Return deleted successfully',
  failed: 'Failed to delete return',
};
