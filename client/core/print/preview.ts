// The page's one print preview, and the ways of opening it or printing without it. Every screen
// goes through these functions; the dialog mounted in the root component shows the state.
import { reactive } from 'vue';
import { invoke, isDesktop } from '@/core/desktop';

export type PreviewMode = 'document' | 'thermal' | 'pdf';
export type PrintSize = 'Thermal' | 'A4';

export interface PrintPreviewState {
  visible: boolean;
  mode: PreviewMode;
  html: string;
  pdfUrl: string;
  title: string;
  /** Grows with every new content, so the dialog knows to reset its zoom and height. */
  revision: number;
}

export const DEFAULT_TITLE = 'Print Preview';

/**
 * The sandbox of every frame that shows printable HTML. The HTML comes from the server and may
 * carry markup we did not write: in these frames no script runs, nothing navigates the page and
 * no form is sent. They keep their origin so the page can measure and print them, and modals
 * so that the page's print() call on them is allowed.
 */
export const PRINT_FRAME_SANDBOX = 'allow-same-origin allow-modals';
export const PREVIEW_WINDOW = 'tulvar-print-preview';

export const previewState = reactive<PrintPreviewState>({
  visible: false,
  mode: 'document',
  html: '',
  pdfUrl: '',
  title: DEFAULT_TITLE,
  revision: 0,
});

/**
 * Drops a document's own auto-print: a bare "<script>" whose whole body (no markup) calls
 * window.print(), with its closing tag. Other scripts are kept.
 */
export function stripAutoPrint(html: string): string {
  return html.replace(/<script>[^<]*window\.print\(\)[^<]*<\/script>/gi, '');
}

function releasePdf(): void {
  if (previewState.pdfUrl) URL.revokeObjectURL(previewState.pdfUrl);
  previewState.pdfUrl = '';
}

function show(mode: PreviewMode, html: string, title: string): void {
  releasePdf();
  previewState.mode = mode;
  previewState.html = stripAutoPrint(html);
  previewState.title = title;
  previewState.revision += 1;
  previewState.visible = true;
}

export function previewHtml(html: string, title = DEFAULT_TITLE): void {
  show('document', html, title);
}

export function previewThermalHtml(html: string, title = 'POS Receipt'): void {
  show('thermal', html, title);
}

export function previewBySize(html: string, size: string, title = DEFAULT_TITLE): void {
  if (size === 'Thermal') previewThermalHtml(html, title);
  else previewHtml(html, title);
}

/**
 * A PDF answer as a PDF whatever type it arrived with: a frame shows an object URL by its type,
 * and one typed as HTML would run with the page's own origin.
 */
export function asPdf(blob: Blob): Blob {
  return blob.type === 'application/pdf' ? blob : new Blob([blob], { type: 'application/pdf' });
}

export function previewPdf(blob: Blob, title = DEFAULT_TITLE): void {
  releasePdf();
  previewState.mode = 'pdf';
  previewState.html = '';
  previewState.pdfUrl = URL.createObjectURL(asPdf(blob));
  previewState.title = title;
  previewState.revision += 1;
  previewState.visible = true;
}

export function closePreview(): void {
  previewState.visible = false;
  previewState.html = '';
  releasePdf();
}

function hiddenFrame(): HTMLIFrameElement {
  const frame = document.createElement('iframe');
  frame.setAttribute('aria-hidden', 'true');
  frame.tabIndex = -1;
  Object.assign(frame.style, {
    position: 'fixed',
    right: '0',
    bottom: '0',
    width: '0',
    height: '0',
    border: '0',
  });
  return frame;
}

/** Prints HTML through the system dialog from an invisible frame, without a preview. */
export function printHtml(html: string): void {
  const frame = hiddenFrame();
  frame.setAttribute('sandbox', PRINT_FRAME_SANDBOX);
  frame.srcdoc = stripAutoPrint(html);
  frame.addEventListener(
    'load',
    () => {
      setTimeout(() => {
        const win = frame.contentWindow;
        const remove = () => setTimeout(() => frame.remove(), 1000);
        if (!win) return remove();
        win.addEventListener('afterprint', remove, { once: true });
        win.focus();
        try {
          win.print();
        } finally {
          remove();
        }
      }, 150);
    },
    { once: true },
  );
  document.body.append(frame);
}

/** Prints a PDF through the system dialog; where the frame cannot print, opens it in a tab. */
export function printPdfBlob(blob: Blob): void {
  const url = URL.createObjectURL(asPdf(blob));
  const frame = hiddenFrame();
  frame.src = url;
  const cleanUp = () => {
    frame.remove();
    URL.revokeObjectURL(url);
  };
  frame.addEventListener(
    'load',
    () => {
      setTimeout(() => {
        const win = frame.contentWindow;
        if (!win) return cleanUp();
        try {
          win.focus();
          win.print();
        } catch {
          window.open(url, '_blank');
        }
        setTimeout(cleanUp, 60_000);
      }, 200);
    },
    { once: true },
  );
  document.body.append(frame);
}

/** Shows a client route in a window of its own: the host's preview window, or a pop-up. */
export function openPreviewWindow(path: string, name = PREVIEW_WINDOW): void {
  if (isDesktop()) {
    invoke('open_preview_window', { path }).catch(() => undefined);
    return;
  }
  const avail = window.screen;
  const width = Math.min(1200, Math.round(avail.availWidth * 0.9));
  const height = Math.min(900, Math.round(avail.availHeight * 0.9));
  const left = Math.round((avail.availWidth - width) / 2);
  const top = Math.round((avail.availHeight - height) / 2);
  const features = [
    'popup=yes',
    `width=${width}`,
    `height=${height}`,
    `left=${left}`,
    `top=${top}`,
    'menubar=no',
    'toolbar=no',
    'location=no',
    'status=no',
    'resizable=yes',
    'scrollbars=yes',
  ].join(',');
  window.open(path, name, features);
}

/** Answers a report's PDF, or null when the report cannot give one. */
export type ReportPdfLoader = (
  reportKey: string,
  params: Record<string, unknown>,
) => Promise<{ blob: Blob; title: string } | null>;

let reportPdfLoader: ReportPdfLoader | null = null;

/** The report screens register how a report's PDF export is fetched (they own the registry). */
export function setReportPdfLoader(loader: ReportPdfLoader | null): void {
  reportPdfLoader = loader;
}

export async function previewReportPdf(
  reportKey: string,
  params: Record<string, unknown>,
  route: string,
  title?: string,
): Promise<void> {
  if (!isDesktop() || !reportPdfLoader) {
    openPreviewWindow(route);
    return;
  }
  try {
    const found = await reportPdfLoader(reportKey, params);
    if (found) {
      previewPdf(found.blob, title || found.title);
      return;
    }
  } catch {
    // falls back to the preview window below
  }
  openPreviewWindow(route);
}
