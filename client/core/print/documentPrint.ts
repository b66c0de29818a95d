// Fetching a rendered document from the server and showing it: the pattern every document
// screen follows after its print button emits a choice.
import { api } from '@/core/api/client';
import { isDesktop } from '@/core/desktop';
import { previewBySize, previewPdf } from './preview';
import type { PrintChoice } from './usePrint';

/** Shows `<path>/<id>` as printed; failures are left to the caller to report. */
export async function showDocument(
  path: string,
  id: number | string,
  choice: PrintChoice,
  title?: string,
): Promise<void> {
  const base = path.replace(/^\/+|\/+$/g, '');
  const slug = choice.slug ? { slug: choice.slug } : {};
  if (base === 'sales/invoices' && isDesktop() && choice.size !== 'Thermal') {
    const answer = await api.get<Blob>(`${base}/${id}/print-pdf`, slug, { responseType: 'blob' });
    previewPdf(answer.data, 'Invoice preview');
    return;
  }
  const answer = await api.get(`${base}/${id}/print`, { size: choice.size, ...slug });
  previewBySize(answer.data.data.html, choice.size, title);
}
