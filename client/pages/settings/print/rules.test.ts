import { describe, expect, it } from 'vitest';
import { editableConfig, nonBlankTerms, sheetSize, toggleTemplate } from './rules';

const tpl = (id: number) => ({ id, slug: `t${id}`, name: `T${id}`, format: 'A4' });
const three = [tpl(1), tpl(2), tpl(3)];

describe('print settings rules', () => {
  it('fills short copy labels and an empty enabled list', () => {
    const c = editableConfig({ copies_mode: 'duplicate', copy_labels: ['Original'] }, three);
    expect(c.copy_labels).toEqual(['Original', 'Duplicate', 'Triplicate']);
    expect(c.enabled_template_ids).toEqual([1, 2, 3]);
  });

  it('moves the default to the first remaining template when it is switched off', () => {
    const r = toggleTemplate({ enabled_template_ids: [1, 2, 3] }, three, 2, 2, false);
    expect(r).toEqual({ enabled: [1, 3], templateId: 1 });
  });

  it('keeps the last enabled template on', () => {
    expect(toggleTemplate({ enabled_template_ids: [3] }, three, 3, 3, false)).toEqual({
      enabled: [3],
      templateId: 3,
    });
  });

  it('turning one on starts from all templates when the list was empty', () => {
    expect(toggleTemplate({ enabled_template_ids: [] }, [...three, tpl(4)], 1, 4, true).enabled).toEqual([
      1, 2, 3, 4,
    ]);
  });

  it.each([
    [{ paper_size: 'A4' }, false, { width: 794, height: 1123 }],
    [{ paper_size: '100mm 150mm' }, false, { width: 378, height: 567 }],
    [{ paper_size: 'odd' }, false, { width: 794, height: 1123 }],
    [{ thermal_width: '80mm' }, true, { width: 302, height: 1000 }],
    [{ thermal_width: '' }, true, { width: 303, height: 1000 }],
  ])('sheet of %j (thermal %s)', (config, thermal, size) => {
    expect(sheetSize(config, thermal)).toEqual(size);
  });

  it('drops blank terms', () => {
    expect(nonBlankTerms(['a', ' ', 'b'])).toEqual(['a', 'b']);
  });
});
