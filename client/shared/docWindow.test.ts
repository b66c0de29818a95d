import { flushPromises } from '@vue/test-utils';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { nextTick, reactive } from 'vue';

const get = vi.fn();
vi.mock('@/core/api/client', () => ({ api: { get } }));
const { useDocumentLoad } = await import('./docWindow');

beforeEach(() => {
  get.mockReset();
});

describe('document window loading', () => {
  it('loads on open, on a new id, again after close and reopen; a failure is kept apart', async () => {
    get.mockImplementation(async (path: string) => {
      if (path.endsWith('/9')) throw new Error('gone');
      return { data: { data: { id: Number(path.split('/').pop()) } } };
    });
    const src = reactive({ visible: true, path: 'sales/returns' as string | null, id: 1 as number | null });
    const { doc, failed } = useDocumentLoad(() => ({ ...src }));
    await flushPromises();
    expect(doc.value).toEqual({ id: 1 });

    src.id = 2;
    await nextTick();
    await flushPromises();
    expect(doc.value).toEqual({ id: 2 });

    src.visible = false;
    await nextTick();
    expect(doc.value).toBeNull();
    src.visible = true;
    await nextTick();
    await flushPromises();
    expect(get.mock.calls.map((c) => c[0])).toEqual([
      'sales/returns/1',
      'sales/returns/2',
      'sales/returns/2',
    ]);

    src.id = 9;
    await nextTick();
    await flushPromises();
    expect([doc.value, failed.value]).toEqual([null, true]);

    src.path = null; // a type the window does not know: nothing asked
    await nextTick();
    await flushPromises();
    expect([get.mock.calls.length, failed.value]).toEqual([4, false]);
  });

  it('an answer for an id no longer shown is dropped', async () => {
    let answerFirst: (v: unknown) => void = () => {};
    get.mockImplementationOnce(() => new Promise((r) => (answerFirst = r)));
    get.mockImplementationOnce(async () => ({ data: { data: { id: 2 } } }));
    const src = reactive({ visible: true, path: 'sales/returns', id: 1 });
    const { doc } = useDocumentLoad(() => ({ ...src }));
    src.id = 2;
    await nextTick();
    await flushPromises();
    answerFirst({ data: { data: { id: 1 } } });
    await flushPromises();
    expect(doc.value).toEqual({ id: 2 });
  });
});
