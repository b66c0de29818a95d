import { beforeEach, describe, expect, it, vi } from 'vitest';
import { insertStyles, stepZoom } from './sheet';
import { asPdf, previewBySize, previewState, stripAutoPrint } from './preview';
import { copiesInfo, enabledTemplates } from './usePrint';
import { connectionMessage, DRIVER_CONFLICT, widthChars } from './receiptPrinter';
import { testSlipBytes } from './testSlip';

describe('stripAutoPrint', () => {
  it.each([
    ['<p>x</p><script>window.print()</script>', '<p>x</p>'],
    ['<SCRIPT>setTimeout(function(){ window.print(); }, 10)</Script><p>y</p>', '<p>y</p>'],
    ['<script type="x">window.print()</script>', '<script type="x">window.print()</script>'],
    ['<script>var printed = false;</script>', '<script>var printed = false;</script>'],
    ['<p>Call window.printer() later</p>', '<p>Call window.printer() later</p>'],
  ])('%s', (html, expected) => {
    expect(stripAutoPrint(html)).toBe(expected);
  });

  it('keeps thermal HTML otherwise unchanged and never opens a dialog by itself', () => {
    previewBySize('<div>slip</div><script>window.print()</script>', 'Thermal');
    expect(previewState.mode).toBe('thermal');
    expect(previewState.html).toBe('<div>slip</div>');
    previewBySize('<p>a4</p>', 'A4');
    expect(previewState.mode).toBe('document');
  });
});

describe('asPdf', () => {
  it('shows any answer as a PDF, so an HTML body never renders with the page origin', () => {
    const html = new Blob(['<script>parent.x = 1</script>'], { type: 'text/html' });
    const shown = asPdf(html);
    expect(shown.type).toBe('application/pdf');
    expect(shown.size).toBe(html.size);
    const pdf = new Blob(['%PDF-1.7'], { type: 'application/pdf' });
    expect(asPdf(pdf)).toBe(pdf);
  });
});

describe('insertStyles', () => {
  it.each([
    [
      '<html><head><title>t</title></head><body></body></html>',
      '<html><head><title>t</title><S></head><body></body></html>',
    ],
    ['<HTML><HEAD></HEAD></HTML>', '<HTML><HEAD><S></HEAD></HTML>'],
    ['<div>no head</div>', '<S><div>no head</div>'],
  ])('%s', (html, expected) => {
    expect(insertStyles(html, '<S>')).toBe(expected);
  });
});

describe('zoom steps', () => {
  it('reaches 2 from 1 in seven steps and stops there', () => {
    const seen: number[] = [];
    let z = 1;
    for (let i = 0; i < 8; i++) seen.push((z = stepZoom(z, 1, 0.4, 2)));
    expect(seen).toEqual([1.15, 1.3, 1.45, 1.6, 1.75, 1.9, 2, 2]);
  });

  it('stops at 0.4 going down', () => {
    let z = 1;
    for (let i = 0; i < 10; i++) z = stepZoom(z, -1, 0.4, 2);
    expect(z).toBe(0.4);
  });
});

describe('template rules', () => {
  const t = (id: number) => ({ id, slug: `s${id}`, name: `T${id}`, format: 'A4' });

  it.each([
    [
      [3, 5],
      [2, 3, 5, 7],
      [3, 5, 7],
    ],
    [
      [3, 5],
      [2, 4],
      [2, 4],
    ],
    [[], [2, 3], [2, 3]],
    [undefined, [1], [1]],
  ])('enabled %j of %j offers %j', (enabled, all, offered) => {
    expect(enabledTemplates(all.map(t), enabled as number[] | undefined).map((x) => x.id)).toEqual(offered);
  });

  it.each([
    [{ copies_mode: 'single' as const }, null],
    [{}, null],
    [
      { copies_mode: 'triplet' as const, copy_labels: ['A', 'B'] },
      { count: 3, labels: ['A', 'B'] },
    ],
    [{ copies_mode: 'duplicate' as const }, { count: 2, labels: ['Original', 'Duplicate'] }],
  ])('copies of %j', (config, expected) => {
    expect(copiesInfo(config)).toEqual(expected);
  });
});

describe('receipt printer', () => {
  it.each([
    ['58', 32],
    ['80', 48],
    ['72', 48],
  ])('paper %s holds %i characters', (paper, chars) => {
    expect(widthChars(paper)).toBe(chars);
  });

  it.each([
    [new Error('Unable to claim interface.'), DRIVER_CONFLICT],
    [new Error('Access denied.'), DRIVER_CONFLICT],
    [new Error('Printer is BUSY'), DRIVER_CONFLICT],
    [new Error('lp: The printer or class does not exist.'), 'lp: The printer or class does not exist.'],
    [new Error(''), 'Could not connect to the printer.'],
    ['Nothing to print (empty payload).', 'Nothing to print (empty payload).'],
  ])('message for %s', (error, text) => {
    expect(connectionMessage(error)).toBe(text);
  });

  it('test slip: init, centred name, left text, date, paper, three feeds, full cut', () => {
    const now = new Date(2025, 0, 2, 3, 4, 5);
    const bytes = Array.from(testSlipBytes('58', now));
    const text = (s: string) => Array.from({ length: s.length }, (_, i) => s.charCodeAt(i) % 256);
    expect(bytes).toEqual([
      27,
      64,
      27,
      97,
      1,
      ...text('Tulvar ERP'),
      10,
      27,
      97,
      0,
      ...text('Printer test successful'),
      10,
      ...text(now.toLocaleString()),
      10,
      ...text('Paper: 58mm'),
      10,
      10,
      10,
      10,
      29,
      86,
      0,
    ]);
  });
});

describe('print settings cache', () => {
  beforeEach(() => vi.resetModules());

  it('shares one request among first readers and does not keep a failure', async () => {
    const get = vi
      .fn()
      .mockRejectedValueOnce(new Error('down'))
      .mockResolvedValue({ data: { data: { settings: {}, templates: {} } } });
    vi.doMock('@/core/api/client', () => ({ api: { get } }));
    const { loadPrintSettings } = await import('./printSettingsApi');
    await expect(loadPrintSettings()).rejects.toThrow('down');
    const [a, b] = await Promise.all([loadPrintSettings(), loadPrintSettings()]);
    expect(a).toBe(b);
    await loadPrintSettings();
    expect(get).toHaveBeenCalledTimes(2);
  });
});
