// Paper of the bulk preview: standard sizes, orientation from the dimensions, and the fields the
// server's PDF output takes.

export type PaperKey = 'A4' | 'A5' | 'A3' | 'Letter' | 'Custom';

export interface BulkPaper {
  size: PaperKey;
  widthMm: number;
  heightMm: number;
  marginV: number;
  marginH: number;
}

export const STANDARD: Record<Exclude<PaperKey, 'Custom'>, [number, number]> = {
  A4: [210, 297],
  A5: [148, 210],
  A3: [297, 420],
  Letter: [216, 279],
};

export const PX_PER_MM = 3.7795;

export function defaultPaper(): BulkPaper {
  return { size: 'A4', widthMm: 210, heightMm: 297, marginV: 12, marginH: 8 };
}

export function isLandscape(p: BulkPaper): boolean {
  return p.widthMm > p.heightMm;
}

export function toPx(mm: number): number {
  return Math.round(mm * PX_PER_MM);
}

/** A standard size in the current orientation. */
export function withSize(p: BulkPaper, size: PaperKey): BulkPaper {
  if (size === 'Custom') return { ...p, size };
  const [w, h] = STANDARD[size];
  return isLandscape(p) ? { ...p, size, widthMm: h, heightMm: w } : { ...p, size, widthMm: w, heightMm: h };
}

export function withOrientation(p: BulkPaper, landscape: boolean): BulkPaper {
  if (landscape === isLandscape(p)) return p;
  return { ...p, widthMm: p.heightMm, heightMm: p.widthMm };
}

/** Edited dimensions pick the standard size they match in either orientation, else Custom. */
export function withDimensions(p: BulkPaper, widthMm: number, heightMm: number): BulkPaper {
  const found = (Object.keys(STANDARD) as (keyof typeof STANDARD)[]).find((k) => {
    const [w, h] = STANDARD[k];
    return (w === widthMm && h === heightMm) || (h === widthMm && w === heightMm);
  });
  return { ...p, widthMm, heightMm, size: found ?? 'Custom' };
}

export function paperFields(p: BulkPaper) {
  const custom = p.size === 'Custom';
  return {
    orientation: isLandscape(p) ? 'landscape' : 'portrait',
    format: p.size,
    custom_width: custom ? p.widthMm : null,
    custom_height: custom ? p.heightMm : null,
    margin_v: p.marginV,
    margin_h: p.marginH,
  };
}

export const LAYOUTS = [
  { value: 'a4-standard', label: 'Standard' },
  { value: 'a4-detailed', label: 'Detailed' },
  { value: 'a4-transport', label: 'Transport' },
  { value: 'pos-80mm', label: 'POS (80 mm)' },
];

/** Layouts offered for the documents' types: "Default" only when they are all of one type. */
export function layoutsFor(types: string[]): { value: string; label: string }[] {
  return new Set(types).size === 1 ? [{ value: 'default', label: 'Default' }, ...LAYOUTS] : LAYOUTS;
}
