import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { ApiResponse } from './client';
import { exporting, fileNameFrom, triggerExport } from './download';

const toast = vi.hoisted(() => ({ info: vi.fn(), success: vi.fn(), error: vi.fn() }));
vi.mock('@/shared/notify', () => ({ toast }));

describe('fileNameFrom', () => {
  it.each([
    ['attachment; filename="gstr1-2025-04-01.csv"', 'gstr1-2025-04-01.csv'],
    ['attachment; filename=report.xlsx', 'report.xlsx'],
    ['attachment; filename="Sales%20Register.pdf"; size=10', 'Sales Register.pdf'],
    ['attachment; filename*=UTF-8\'\'a.csv; filename="b.csv"', 'b.csv'],
    ['attachment; filename="100%.csv"', '100%.csv'],
    ["attachment; filename*=UTF-8''only-star.csv", null],
    ['inline', null],
    [null, null],
  ])('%s → %s', (header, name) => {
    expect(fileNameFrom(header)).toBe(name);
  });
});

describe('triggerExport', () => {
  let createUrl: ReturnType<typeof vi.fn>;
  const answer = (status: number, data: unknown = new Blob(['a,b'])) =>
    Promise.resolve({ status, data, headers: {} } as ApiResponse);

  beforeEach(() => {
    Object.values(toast).forEach((f) => f.mockClear());
    createUrl = vi.fn(() => 'blob:x');
    URL.createObjectURL = createUrl as never;
    URL.revokeObjectURL = vi.fn();
    vi.spyOn(console, 'warn').mockImplementation(() => {});
  });
  afterEach(() => {
    delete window.__TULVAR__;
    vi.restoreAllMocks();
  });

  it('saves nothing for a 202 and says the export was queued', async () => {
    const invoke = vi.fn();
    window.__TULVAR__ = { invoke: invoke as never, listen: () => () => {} };
    await triggerExport(() => answer(202, null), 'r.csv');
    expect(invoke).not.toHaveBeenCalled();
    expect(createUrl).not.toHaveBeenCalled();
    expect(toast.info).toHaveBeenCalledWith(
      'Export Queued',
      'Your export will be sent to your email shortly.',
      5000,
    );
  });

  it('hands the bytes to the host on the desktop and names the saved path', async () => {
    const invoke = vi.fn(async () => '/home/u/Downloads/r.csv');
    window.__TULVAR__ = { invoke: invoke as never, listen: () => () => {} };
    const running = triggerExport(() => answer(200, new Uint8Array([97, 44, 98]).buffer), 'r.csv');
    expect(exporting.value).toBe(true);
    await running;
    expect(exporting.value).toBe(false);
    expect(invoke).toHaveBeenCalledWith('save_download', { name: 'r.csv', data: [97, 44, 98] });
    expect(toast.success).toHaveBeenCalledWith('Exported', 'Saved to /home/u/Downloads/r.csv', 4000);
  });

  it('offers a browser download outside the desktop', async () => {
    const click = vi.spyOn(HTMLAnchorElement.prototype, 'click').mockImplementation(function (
      this: HTMLAnchorElement,
    ) {
      expect(this.download).toBe('r.csv');
    });
    await triggerExport(() => answer(200), 'r.csv');
    expect(click).toHaveBeenCalledTimes(1);
    expect(URL.revokeObjectURL).toHaveBeenCalledWith('blob:x');
    expect(toast.error).not.toHaveBeenCalled();
  });

  it.each([
    ['a failed request', () => Promise.reject(new Error('Network Error'))],
    ['an accepted 4xx answer', () => answer(403, new Blob(['{"message":"Forbidden"}']))],
  ])('reports %s as "Export Failed" and saves nothing', async (_, request) => {
    await triggerExport(request as () => Promise<ApiResponse>, 'r.csv');
    expect(createUrl).not.toHaveBeenCalled();
    expect(toast.error).toHaveBeenCalledWith('Export Failed', 'Could not export. Please try again.', 3000);
    expect(exporting.value).toBe(false);
  });
});
