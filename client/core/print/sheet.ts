// Screen-only presentation of printable HTML inside a preview frame: pages drawn as sheets on a
// grey desk, the frame's own scroll bars hidden. Printing ignores it (media screen).

export interface SheetLayout {
  /** Widest a page block may be drawn, in px; null for no limit. */
  maxWidthPx: number | null;
  minHeightPx: number;
  gapPx: number;
  padding: string;
}

export const DIALOG_SHEET: SheetLayout = {
  maxWidthPx: 794,
  minHeightPx: 1123,
  gapPx: 20,
  padding: '10mm 12mm',
};

export function sheetStyles(layout: SheetLayout): string {
  const width = layout.maxWidthPx === null ? '' : `max-width:${layout.maxWidthPx}px;`;
  return (
    '<style media="screen">' +
    'html,body{overflow:hidden!important;scrollbar-width:none}' +
    'html::-webkit-scrollbar,body::-webkit-scrollbar{display:none}' +
    'body{padding:10mm 12mm!important;margin:0}' +
    'body:has(> [style*="translateZ"]){background:#e9ebee;padding:0!important}' +
    `body > [style*="translateZ"]{background:#fff;${width}min-height:${layout.minHeightPx}px;` +
    `margin:0 auto ${layout.gapPx}px;padding:${layout.padding};box-shadow:0 1px 4px rgba(0,0,0,.15);box-sizing:border-box}` +
    'body > [style*="translateZ"]:last-child{margin-bottom:0}' +
    '</style>'
  );
}

/** Puts a style sheet before "</head>", or in front of the document when it has none. */
export function insertStyles(html: string, styles: string): string {
  const at = html.search(/<\/head>/i);
  if (at < 0) return styles + html;
  return html.slice(0, at) + styles + html.slice(at);
}

export const ZOOM_STEP = 0.15;

/** The next zoom factor, rounded to two decimals and kept within its bounds. */
export function stepZoom(current: number, direction: 1 | -1, min: number, max: number): number {
  const next = Math.round((current + direction * ZOOM_STEP) * 100) / 100;
  return Math.min(max, Math.max(min, next));
}
