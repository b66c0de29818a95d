import { beforeEach, describe, expect, it } from 'vitest';
import { SHORTCUT_ACTIONS } from './actions';
import {
  actionForKeyPress,
  conflictFor,
  effectiveCombo,
  loadOverrides,
  OVERRIDES_KEY,
  type ShortcutOverrides,
} from './bindings';

const action = (id: string) => SHORTCUT_ACTIONS.find((a) => a.id === id)!;

describe('effective bindings and conflicts', () => {
  const overrides: ShortcutOverrides = {
    'sales-invoice-new': '',
    'go-items': 'Alt+I',
    'quotation-new': 'F2',
  };

  it('takes the override, an empty override disabling, else the default', () => {
    expect(effectiveCombo(action('sales-invoice-new'), overrides)).toBe('');
    expect(effectiveCombo(action('go-items'), overrides)).toBe('Alt+I');
    expect(effectiveCombo(action('command-palette'), overrides)).toBe('Ctrl+K');
    expect(effectiveCombo(action('go-parties'), overrides)).toBe('');
  });

  it('finds the other holder of a combination, never the action itself nor disabled ones', () => {
    expect(conflictFor('Ctrl+K', 'go-items', SHORTCUT_ACTIONS, overrides)?.id).toBe('command-palette');
    expect(conflictFor('Ctrl+K', 'command-palette', SHORTCUT_ACTIONS, overrides)).toBeNull();
    // F2 moved from the invoice (disabled) to the quotation.
    expect(conflictFor('F2', 'pos-open', SHORTCUT_ACTIONS, overrides)?.id).toBe('quotation-new');
    expect(conflictFor('F3', 'pos-open', SHORTCUT_ACTIONS, overrides)).toBeNull();
    expect(conflictFor('', 'pos-open', SHORTCUT_ACTIONS, overrides)).toBeNull();
  });
});

describe('stored overrides', () => {
  beforeEach(() => localStorage.clear());

  it('keeps known actions in canonical form and drops anything else', () => {
    localStorage.setItem(
      OVERRIDES_KEY,
      JSON.stringify({
        'pos-open': 'alt+o',
        help: '',
        'gone-action': 'F8',
        'go-items': 7,
        'go-parties': 'Bogus+X',
      }),
    );
    expect(loadOverrides(SHORTCUT_ACTIONS)).toEqual({ 'pos-open': 'Alt+O', help: '' });
  });

  it('reads unreadable storage as no overrides', () => {
    localStorage.setItem(OVERRIDES_KEY, '{not json');
    expect(loadOverrides(SHORTCUT_ACTIONS)).toEqual({});
    localStorage.setItem(OVERRIDES_KEY, '["F2"]');
    expect(loadOverrides(SHORTCUT_ACTIONS)).toEqual({});
  });
});

describe('the key listener decision', () => {
  function keyOn(target: HTMLElement, init: KeyboardEventInit): KeyboardEvent {
    document.body.append(target);
    let seen: KeyboardEvent | null = null;
    target.addEventListener('keydown', (e) => (seen = e), { once: true });
    target.dispatchEvent(new KeyboardEvent('keydown', { bubbles: true, ...init }));
    target.remove();
    return seen!;
  }
  const ctx = (overrides: ShortcutOverrides = {}, granted = true) => ({
    actions: SHORTCUT_ACTIONS,
    overrides,
    hasPermission: () => granted,
  });
  const editable = () => {
    const div = document.createElement('div');
    div.setAttribute('contenteditable', 'true');
    return div;
  };

  it.each([
    [
      'F2 in a text input still runs',
      () => document.createElement('input'),
      { key: 'F2' },
      'sales-invoice-new',
    ],
    [
      'Ctrl+K in a text area runs',
      () => document.createElement('textarea'),
      { key: 'k', ctrlKey: true },
      'command-palette',
    ],
    ['Alt+P in editable content runs', editable, { key: 'p', altKey: true }, 'pos-open'],
    [
      'a plain key bound to an action runs outside fields',
      () => document.createElement('div'),
      { key: 'k' },
      'go-items',
    ],
    ['…but is typing inside a text input', () => document.createElement('input'), { key: 'k' }, null],
    ['…and inside editable content', editable, { key: 'k' }, null],
    [
      'a checkbox takes no text',
      () => Object.assign(document.createElement('input'), { type: 'checkbox' }),
      { key: 'k' },
      'go-items',
    ],
    ['an unbound key does nothing', () => document.createElement('div'), { key: 'F8' }, null],
    [
      'a modifier alone does nothing',
      () => document.createElement('div'),
      { key: 'Control', ctrlKey: true },
      null,
    ],
  ])('%s', (_name, target, init, expected) => {
    const e = keyOn(target(), init);
    expect(actionForKeyPress(e, ctx({ 'go-items': 'K' }))?.id ?? null).toBe(expected);
  });

  it('ignores a disabled default and follows the rebinding', () => {
    const div = document.createElement('div');
    const overrides = { 'sales-invoice-new': 'Ctrl+Shift+I' };
    expect(actionForKeyPress(keyOn(div, { key: 'F2' }), ctx(overrides))).toBeNull();
    expect(
      actionForKeyPress(keyOn(div, { key: 'I', ctrlKey: true, shiftKey: true }), ctx(overrides))?.id,
    ).toBe('sales-invoice-new');
  });

  it('leaves the press to the page when the user lacks the permission', () => {
    const e = keyOn(document.createElement('div'), { key: 'F2' });
    expect(actionForKeyPress(e, ctx({}, false))).toBeNull();
    // Actions without a permission run for everyone.
    expect(actionForKeyPress(keyOn(document.createElement('div'), { key: 'F1' }), ctx({}, false))?.id).toBe(
      'help',
    );
  });
});
