import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils';
import ElementPlus from 'element-plus';
import { catalogueEntry } from '@/shared/documentFigures';
import EntryRow from './EntryRow.vue';
import { itemPickOptions, type DocumentLine } from './lines';

const taxes = [{ id: 11, name: 'GST 18%', rate: 18 }];
const options = itemPickOptions(
  [
    catalogueEntry(
      {
        id: 1,
        name: 'Soap',
        sku: 'SP-1',
        barcode: '8901',
        units: [
          { unit_id: 1, is_base: true, conversion_rate: 1, unit: { id: 1, name: 'pc' } },
          { unit_id: 2, conversion_rate: 12, unit: { id: 2, name: 'box' } },
        ],
        tax: taxes[0],
        mrp: 10,
      },
      taxes,
    ),
  ],
  null,
);

let wrapper: VueWrapper | null = null;
const added = (): DocumentLine[] => (wrapper!.emitted('add') ?? []).map((e) => e[0] as DocumentLine);
const item = () => wrapper!.find('[data-testid="entry-item"] input');

async function type(text: string, gapMs: number) {
  for (const ch of text) {
    vi.setSystemTime(Date.now() + gapMs);
    await item().trigger('keydown', { key: ch });
    await item().setValue((item().element as HTMLInputElement).value + ch);
  }
}

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['Date'] });
  wrapper = mount(EntryRow, {
    props: { options },
    attachTo: document.body,
    global: { plugins: [ElementPlus] },
  });
});
afterEach(() => {
  wrapper?.unmount();
  wrapper = null;
  vi.useRealTimers();
});

describe('EntryRow', () => {
  it('a typed line — item, quantity, unit, Enter in Rate — is added and the row starts over', async () => {
    await type('soa', 150);
    await item().trigger('keydown', { key: 'Enter' });
    await flushPromises();
    await wrapper!.find('[data-testid="entry-qty"]').setValue('3');
    await wrapper!.find('[data-testid="entry-unit"]').setValue('2');
    const rate = wrapper!.find('[data-testid="entry-rate"]');
    expect((rate.element as HTMLInputElement).value).toBe('120');
    await rate.trigger('keydown', { key: 'Enter' });
    expect(added()).toHaveLength(1);
    expect(added()[0]).toMatchObject({
      item_id: 1,
      unit_id: 2,
      quantity: 3,
      unit_price: 120,
      tax_amount: 64.8,
    });
    expect((wrapper!.find('[data-testid="entry-qty"]').element as HTMLInputElement).value).toBe('1');
    expect((item().element as HTMLInputElement).value).toBe('');
  });

  it('a plain Tab in Rate adds too; Shift+Tab goes back without adding', async () => {
    await type('soap', 150);
    await item().trigger('keydown', { key: 'Enter' });
    const rate = wrapper!.find('[data-testid="entry-rate"]');
    await rate.trigger('keydown', { key: 'Tab', shiftKey: true });
    expect(added()).toHaveLength(0);
    await rate.trigger('keydown', { key: 'Tab' });
    expect(added()).toHaveLength(1);
  });

  it('a scanned barcode adds its item at once; an unknown scan is handed on', async () => {
    await type('8901', 5);
    await item().trigger('keydown', { key: 'Enter' });
    expect(added()).toEqual([expect.objectContaining({ item_id: 1, quantity: 1, unit_price: 10 })]);
    await type('77777', 5);
    await item().trigger('keydown', { key: 'Enter' });
    expect(wrapper!.emitted('unknown-code')).toEqual([['77777']]);
    expect(added()).toHaveLength(1);
  });
});
