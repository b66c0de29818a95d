// The small slip "Print test" sends to check a receipt printer.

const ESC = 27;
const GS = 29;
const LF = 10;

function text(s: string): number[] {
  // UTF-16 code units, cut to one byte each: the printer takes single-byte text.
  return Array.from({ length: s.length }, (_, i) => s.charCodeAt(i) % 256);
}

export function testSlipBytes(paperWidth: string, now: Date = new Date()): Uint8Array {
  return new Uint8Array([
    ESC,
    64,
    ESC,
    97,
    1,
    ...text('Tulvar ERP'),
    LF,
    ESC,
    97,
    0,
    ...text('Printer test successful'),
    LF,
    ...text(now.toLocaleString()),
    LF,
    ...text(`Paper: ${paperWidth}mm`),
    LF,
    LF,
    LF,
    LF,
    GS,
    86,
    0,
  ]);
}
