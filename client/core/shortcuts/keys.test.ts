import { describe, expect, it } from 'vitest';
import { comboFromEvent, displayCombo, parseCombo } from './keys';

const press = (
  key: string,
  mods: Partial<Record<'ctrl' | 'meta' | 'alt' | 'shift', boolean>> = {},
  code?: string,
) => ({
  key,
  code,
  ctrlKey: !!mods.ctrl,
  metaKey: !!mods.meta,
  altKey: !!mods.alt,
  shiftKey: !!mods.shift,
});

describe('comboFromEvent', () => {
  it.each([
    ['Control and Command both read as Ctrl', press('k', { ctrl: true }), 'Ctrl+K'],
    ['', press('k', { meta: true }), 'Ctrl+K'],
    ['modifiers in fixed order', press('S', { shift: true, alt: true, ctrl: true }), 'Ctrl+Alt+Shift+S'],
    ['function keys upper-cased', press('f2'), 'F2'],
    ['', press('F12', { shift: true }), 'Shift+F12'],
    ['the space bar', press(' ', { ctrl: true }), 'Ctrl+Space'],
    ['named keys keep their name', press('ArrowLeft', { alt: true }), 'Alt+ArrowLeft'],
    ['', press('Enter'), 'Enter'],
    ['single characters upper-cased', press('k'), 'K'],
    ['', press('?', { shift: true }), 'Shift+?'],
    ['Alt reads the physical key (macOS composes "π")', press('π', { alt: true }, 'KeyP'), 'Alt+P'],
    ['a modifier alone makes nothing', press('Control', { ctrl: true }), ''],
    ['', press('Shift', { shift: true }), ''],
    ['', press('Meta', { meta: true }), ''],
  ])('%s: %o → %s', (_why, event, combo) => {
    expect(comboFromEvent(event)).toBe(combo);
  });
});

describe('parseCombo', () => {
  it.each([
    ['ctrl+k', 'Ctrl+K'],
    ['Cmd+K', 'Ctrl+K'],
    ['Shift + Ctrl + s', 'Ctrl+Shift+S'],
    ['alt+p', 'Alt+P'],
    ['f9', 'F9'],
    ['esc', 'Escape'],
    ['ctrl+space', 'Ctrl+Space'],
    ['arrowleft', 'ArrowLeft'],
    ['Ctrl++', 'Ctrl++'],
    ['', ''],
    ['Ctrl+', null],
    ['Hyper+K', null],
    ['Ctrl+Shift', null],
  ])('%s → %s', (text, combo) => {
    expect(parseCombo(text)).toBe(combo);
  });
});

describe('displayCombo', () => {
  it.each([
    ['Ctrl+K', 'MacIntel', '⌘K'],
    ['Ctrl+Alt+Shift+S', 'iPad', '⌘⌥⇧S'],
    ['Alt+P', 'iPhone', '⌥P'],
    ['Ctrl++', 'MacIntel', '⌘+'],
    ['F2', 'MacIntel', 'F2'],
    ['Ctrl+K', 'Linux x86_64', 'Ctrl+K'],
    ['Alt+P', 'Win32', 'Alt+P'],
    ['', 'MacIntel', ''],
  ])('%s on %s → %s', (combo, platform, shown) => {
    expect(displayCombo(combo, platform)).toBe(shown);
  });
});
