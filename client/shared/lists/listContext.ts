import type { InjectionKey } from 'vue';
import type { DocumentList } from './useDocumentList';

/** What DocumentListShell hands its filter controls and columns: the list and its test id. */
export interface ListContext {
  list: DocumentList;
  testid: string;
}
export const LIST_CONTEXT: InjectionKey<ListContext> = Symbol('document-list');
