import { describe, expect, it } from 'vitest';
import { mount } from '@vue/test-utils';
import ElementPlus from 'element-plus';
import { catalogueEntry } from '@/shared/documentFigures';
import LineGrid from './LineGrid.vue';
import { draftFor, lineFromDraft, type DocumentLine } from './lines';

const taxes = [{ id: 11, name: 'GST 18%', rate: 18 }];
const soap = catalogueEntry(
  {
    id: 1,
    name: 'Soap',
    sku: 'SP-1',
    units: [
      { unit_id: 1, is_base: true, conversion_rate: 1, unit: { id: 1, name: 'pc' } },
      { unit_id: 2, conversion_rate: 12, unit: { id: 2, name: 'box' } },
    ],
    tax: taxes[0],
    mrp: 10,
  },
  taxes,
);

describe('LineGrid', () => {
  it('hands back each edit as a whole line with its tax, and pads with filler rows', async () => {
    const line = lineFromDraft(draftFor(soap, null), soap, 'k')!;
    const w = mount(LineGrid, {
      props: { lines: [line], items: new Map([[1, soap]]) },
      global: { plugins: [ElementPlus] },
    });
    const changes = () => (w.emitted('change') ?? []).map((e) => e[1] as DocumentLine);
    expect(w.findAll('tr.filler')).toHaveLength(7);

    // Typing alone (no change event yet) already hands back the line, so the totals follow.
    const qty = w.find('[data-testid="line-qty"]');
    (qty.element as HTMLInputElement).value = '3';
    await qty.trigger('input');
    expect(changes().at(-1)).toMatchObject({ quantity: 3, tax_amount: 5.4 });
    await w.find('[data-testid="line-rate"]').setValue('8');
    expect(changes().at(-1)).toMatchObject({ quantity: 1, unit_price: 8, tax_amount: 1.44 });
    await w.find('[data-testid="line-unit"]').setValue('2');
    expect(changes().at(-1)).toMatchObject({ unit_id: 2, unit_price: 120, tax_amount: 21.6 });
    await w.find('[data-testid="line-remove"]').trigger('click');
    expect(w.emitted('remove')).toEqual([[0]]);
  });
});
