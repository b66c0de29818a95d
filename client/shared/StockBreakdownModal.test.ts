import { flushPromises, mount } from '@vue/test-utils';
import ElementPlus from 'element-plus';
import { describe, expect, it } from 'vitest';
import ItemStockIndicator from './ItemStockIndicator.vue';
import StockBreakdownModal from './StockBreakdownModal.vue';

const units = [
  { unit_id: 1, conversion_rate: 1, is_base: true, unit: { id: 1, name: 'tablet', symbol: 'tab' } },
  { unit_id: 2, conversion_rate: 10, unit: { id: 2, name: 'strip' } },
];

describe('stock components', () => {
  it('the dialog shows the text and highlights the base unit row', async () => {
    const wrapper = mount(StockBreakdownModal, {
      props: { visible: true, itemName: 'Paracetamol', stock: -25, units, defaultSalesUnitId: 2 },
      global: { plugins: [ElementPlus], stubs: { transition: false } },
      attachTo: document.body,
    });
    await flushPromises();
    await new Promise((r) => setTimeout(r, 0));
    await flushPromises();
    const dialog = document.body.querySelector('[data-testid="stock-breakdown"]')!;
    expect(dialog.textContent).toContain('Stock Details');
    expect(dialog.querySelector('[data-testid="stock-breakdown-text"]')!.textContent).toBe(
      '\u22122 strip + 5 tablet',
    );
    const rows = [...dialog.querySelectorAll('tbody tr')];
    expect(rows.map((r) => r.classList.contains('base-row'))).toEqual([false, true]);
    expect(rows[0].textContent).toContain('Sales');
    wrapper.unmount();
  });

  it('the indicator renders only for a short line', async () => {
    const short = mount(ItemStockIndicator, {
      props: {
        info: {
          currentStock: 2,
          requestedQty: 5,
          postSaleStock: -3,
          thresholdQty: null,
          isInsufficient: true,
          isBelowThreshold: false,
        },
      },
      global: { plugins: [ElementPlus] },
    });
    expect(short.find('[data-testid="stock-indicator"]').text()).toBe('Only 2 avl');
    expect(short.find('.danger').exists()).toBe(true);
    const fine = mount(ItemStockIndicator, { props: { info: null }, global: { plugins: [ElementPlus] } });
    expect(fine.find('[data-testid="stock-indicator"]').exists()).toBe(false);
  });
});
