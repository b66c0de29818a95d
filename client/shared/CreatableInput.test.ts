import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils';
import ElementPlus from 'element-plus';
import CreatableInput from './CreatableInput.vue';
import { answerConfirm, currentConfirm, dismissAllConfirms } from './confirm';
import { opensUpward, type CreatableOption } from './creatable';

const items: CreatableOption[] = [
  {
    value: 1,
    label: 'Basmati Rice 5kg',
    searchText: 'Basmati Rice 5kg RICE-5 India Gate',
    sku: 'RICE-5',
    barcode: '8901234567890',
  },
  {
    value: 2,
    label: 'Toor Dal 1kg',
    searchText: 'Toor Dal 1kg DAL-1 Tata',
    sku: 'DAL-1',
    barcode: '8900000000011',
  },
  { value: 3, label: 'Sugar 1kg', sku: 'SUG-1' },
  { value: 4, label: 'Rice Bran Oil', sku: null, barcode: null },
];

let wrapper: VueWrapper | null = null;

function mountInput(props: Record<string, unknown> = {}) {
  wrapper = mount(CreatableInput, {
    props: { options: items, modelValue: null, ...props },
    attachTo: document.body,
    global: { plugins: [ElementPlus] },
  });
  return wrapper;
}

const field = () => wrapper!.find('input');
const shownLabels = () =>
  Array.from(document.body.querySelectorAll('[data-testid="creatable-list"] [role="option"]')).map((li) =>
    li.textContent?.trim(),
  );
const highlighted = () =>
  document.body.querySelector('[data-testid="creatable-list"] [aria-selected="true"]')?.textContent?.trim();

async function press(key: string) {
  await field().trigger('keydown', { key });
}

// Types like a keyboard: one keydown and one input per character, `gapMs` apart on the clock.
async function type(text: string, gapMs = 120) {
  for (const ch of text) {
    vi.setSystemTime(Date.now() + gapMs);
    await field().trigger('keydown', { key: ch });
    await field().setValue((field().element as HTMLInputElement).value + ch);
  }
}

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['Date'] });
  vi.setSystemTime(new Date('2024-06-01T10:00:00Z'));
});

afterEach(() => {
  wrapper?.unmount();
  wrapper = null;
  dismissAllConfirms();
  vi.useRealTimers();
});

describe('filtering', () => {
  it.each([
    ['r', []], // shorter than minQueryLength
    ['ri', ['Basmati Rice 5kg', 'Rice Bran Oil']],
    ['RICE', ['Basmati Rice 5kg', 'Rice Bran Oil']],
    ['tata', ['Toor Dal 1kg']], // found through the search text only
    ['1kg', ['Toor Dal 1kg', 'Sugar 1kg']],
    ['ghee', []],
  ])('"%s" lists %j', async (text, expected) => {
    mountInput({ minQueryLength: 2 });
    await field().trigger('focus');
    await type(text);
    expect(shownLabels()).toEqual(expected);
  });
});

describe('keyboard', () => {
  it('moves with the arrows (wrapping) and takes the highlight with Enter', async () => {
    const w = mountInput();
    await field().trigger('focus');
    await type('ri');
    expect(highlighted()).toBe('Basmati Rice 5kg');
    await press('ArrowDown');
    expect(highlighted()).toBe('Rice Bran Oil');
    await press('ArrowDown');
    expect(highlighted()).toBe('Basmati Rice 5kg');
    await press('ArrowUp');
    await press('Enter');

    expect(w.emitted('update:modelValue')).toEqual([[4]]);
    expect(w.emitted('select')).toEqual([[{ option: items[3], scanned: false }]]);
    expect(shownLabels()).toEqual([]);
    expect((field().element as HTMLInputElement).value).toBe('Rice Bran Oil');
  });

  it.each(['Escape', 'Tab'])('%s closes the list without choosing', async (key) => {
    const w = mountInput();
    await field().trigger('focus');
    await type('su');
    expect(shownLabels()).toEqual(['Sugar 1kg']);
    await press(key);
    expect(shownLabels()).toEqual([]);
    expect(w.emitted('update:modelValue')).toBeUndefined();
  });

  it('keeps Escape from closing a dialog around it while its list is open', async () => {
    mountInput();
    const outer = vi.fn();
    document.addEventListener('keydown', outer);
    await field().trigger('focus');
    await type('su');
    await press('Escape');
    expect(outer).not.toHaveBeenCalledWith(expect.objectContaining({ key: 'Escape' }));
    await press('Escape'); // list already closed: the dialog may have it
    expect(outer).toHaveBeenCalledWith(expect.objectContaining({ key: 'Escape' }));
    document.removeEventListener('keydown', outer);
  });

  it('starts a new search when typing over the chosen option, rather than appending to its label', async () => {
    mountInput({ modelValue: 3 });
    const el = field().element as HTMLInputElement;
    await field().trigger('focus');
    el.setSelectionRange(el.value.length, el.value.length); // a click leaves the caret at the end
    await press('T');
    expect([el.selectionStart, el.selectionEnd]).toEqual([0, 'Sugar 1kg'.length]);
  });

  it('shows the chosen option again when left with unfinished typing', async () => {
    mountInput({ modelValue: 3 });
    expect((field().element as HTMLInputElement).value).toBe('Sugar 1kg');
    await field().trigger('focus');
    await field().setValue('Toor');
    await field().trigger('blur');
    expect((field().element as HTMLInputElement).value).toBe('Sugar 1kg');
  });
});

describe('creating in place', () => {
  it.each([
    ['Rice', true],
    ['sugar 1KG', false], // an existing label in another case
    [' Sugar 1kg ', false],
  ])('"%s" offers creation: %s', async (text, offered) => {
    mountInput({ creatable: true, entity: 'item' });
    await field().trigger('focus');
    await field().setValue(text);
    expect(shownLabels().includes(`Create "${text.trim()}"`)).toBe(offered);
    if (offered) expect(shownLabels().at(-1)).toBe(`Create "${text.trim()}"`);
  });

  it('asks in the create dialog and reports the text only when accepted', async () => {
    const w = mountInput({ creatable: true, entity: 'route' });
    await field().trigger('focus');
    await type('North Zone');
    expect(shownLabels()).toEqual(['Create "North Zone"']);
    await press('Enter');

    expect(currentConfirm.value).toMatchObject({
      group: 'create-dialog',
      header: 'Create route',
      message: '"North Zone" will be saved as a new route.',
      acceptLabel: 'Create',
      rejectLabel: 'Cancel',
    });
    answerConfirm(currentConfirm.value!.id, false);
    await flushPromises();
    expect(w.emitted('create')).toBeUndefined();

    await field().trigger('focus');
    await field().setValue('North Zone');
    document.body.querySelector<HTMLElement>('[data-testid="creatable-list"] [role="option"]')!.click();
    answerConfirm(currentConfirm.value!.id, true);
    await flushPromises();
    expect(w.emitted('create')).toEqual([['North Zone']]);
    expect(w.emitted('update:modelValue')).toBeUndefined();
  });
});

describe('scan mode', () => {
  it.each([
    ['8901234567890', 1],
    ['  rice-5 ', 1], // SKU, any case, trimmed
    ['dal-1', 2],
    ['8900000000011', 2],
  ])('Enter on "%s" selects option %i as a scan, however slowly typed', async (code, value) => {
    const w = mountInput({ scanMode: true });
    await field().trigger('focus');
    await type(code, 400);
    await press('Enter');
    expect(w.emitted('update:modelValue')).toEqual([[value]]);
    expect(w.emitted('select')?.[0]).toEqual([
      { option: items.find((o) => o.value === value), scanned: true },
    ]);
    expect(w.emitted('unknown-code')).toBeUndefined();
  });

  it.each([
    // code, gap between keystrokes (ms), reported as unknown
    ['4005808', 10, true],
    ['400', 35, true], // average exactly at the limit
    ['400', 36, false],
    ['40', 5, false], // two keystrokes are not enough
    ['4005808', 150, false],
  ])('unknown "%s" typed %i ms apart → unknown code: %s', async (code, gap, unknown) => {
    const w = mountInput({ scanMode: true });
    await field().trigger('focus');
    await type(code, gap);
    await press('Enter');
    expect(w.emitted('unknown-code')).toEqual(unknown ? [[code]] : undefined);
    expect(w.emitted('update:modelValue')).toBeUndefined();
    // A reported code is cleared so the next scan starts on an empty field.
    expect((field().element as HTMLInputElement).value).toBe(unknown ? '' : code);
  });

  it('lets a slow Enter take the highlighted option as usual', async () => {
    const w = mountInput({ scanMode: true });
    await field().trigger('focus');
    await type('sug', 200);
    await press('Enter');
    expect(w.emitted('select')).toEqual([[{ option: items[2], scanned: false }]]);
  });

  it('times only the current entry: a pause before the burst does not hide the scanner', async () => {
    const w = mountInput({ scanMode: true });
    await field().trigger('focus');
    await type('ab', 300);
    await field().setValue('');
    await type('77001', 8);
    await press('Enter');
    expect(w.emitted('unknown-code')).toEqual([['77001']]);
  });
});

describe('opening direction', () => {
  it.each([
    [500, 100, false],
    [199, 400, true],
    [199, 150, false], // no more room above either
    [200, 400, false],
  ])('%i px below, %i px above → upward: %s', (below, above, upward) => {
    expect(opensUpward(below, above)).toBe(upward);
  });
});
