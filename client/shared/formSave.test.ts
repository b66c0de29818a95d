import { describe, expect, it, vi } from 'vitest';
import { ApiError } from '@/core/api/errors';
import { useFormSave } from './formSave';
import { onNotice, type Notice } from './notify';

vi.mock('element-plus', () => ({ ElNotification: () => undefined }));

const fieldFailure = () =>
  new ApiError('The given data was invalid.', { status: 422, errors: { sku: ['Taken'] } });

describe('useFormSave', () => {
  it.each([
    ['a write that goes through', null, undefined, true, []],
    [
      'a refusal without fields toasts the fallback',
      new ApiError('Network Error'),
      undefined,
      false,
      ['Save Failed: Network Error'],
    ],
    ['field errors the form shows replace the toast', fieldFailure(), true, false, []],
    [
      'field errors the form only marks still toast',
      fieldFailure(),
      undefined,
      false,
      ['Save Failed: The given data was invalid.'],
    ],
  ] as const)('%s', async (_, failure, shown, ok, toasts) => {
    const seen: Notice[] = [];
    const stop = onNotice((n) => seen.push(n));
    const { saving, runSave } = useFormSave();
    const marked: Record<string, string>[] = [];
    let during = false;
    const result = await runSave(
      async () => {
        during = saving.value;
        if (failure) throw failure;
      },
      { fallback: 'Failed to save', fields: (f) => (marked.push(f), shown) },
    );
    stop();
    expect(during).toBe(true);
    expect(saving.value).toBe(false);
    expect(result).toBe(ok);
    expect(seen.map((n) => `${n.summary}: ${n.detail}`)).toEqual(toasts);
    if (failure?.errors) expect(marked).toEqual([{ sku: 'Taken' }]);
  });
});
