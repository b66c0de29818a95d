// Key combinations in their one text form: modifiers in the order Ctrl, Alt, Shift, then the key,
// joined by "+" ("Ctrl+K", "Alt+P", "F2"). "Ctrl" stands for Control or Command alike, so a
// binding made on one platform works on the other.

export const MODIFIERS = ['Ctrl', 'Alt', 'Shift'] as const;
type Modifier = (typeof MODIFIERS)[number];

// Keys that only modify another key: pressing one of them alone makes no combination.
const MODIFIER_KEYS = new Set([
  'Control',
  'Meta',
  'Alt',
  'AltGraph',
  'Shift',
  'CapsLock',
  'OS',
  'Super',
  'Hyper',
  'Fn',
  'FnLock',
  'NumLock',
  'ScrollLock',
]);

const MODIFIER_ALIASES: Record<string, Modifier> = {
  ctrl: 'Ctrl',
  control: 'Ctrl',
  cmd: 'Ctrl',
  command: 'Ctrl',
  meta: 'Ctrl',
  '⌘': 'Ctrl',
  alt: 'Alt',
  option: 'Alt',
  opt: 'Alt',
  '⌥': 'Alt',
  shift: 'Shift',
  '⇧': 'Shift',
};

// Named keys as the browser reports them, for reading hand-written or stored combinations
// whatever their letter case.
const NAMED_KEYS = [
  'Enter',
  'Escape',
  'Tab',
  'Backspace',
  'Delete',
  'Insert',
  'Home',
  'End',
  'PageUp',
  'PageDown',
  'ArrowUp',
  'ArrowDown',
  'ArrowLeft',
  'ArrowRight',
  'Space',
];
const NAMED_BY_LOWER = new Map(NAMED_KEYS.map((k) => [k.toLowerCase(), k]));
NAMED_BY_LOWER.set('esc', 'Escape');
NAMED_BY_LOWER.set('del', 'Delete');
NAMED_BY_LOWER.set('return', 'Enter');

const FUNCTION_KEY = /^F([1-9]|1[0-2])$/;

/** The key part of a combination for a key name as `KeyboardEvent.key` gives it. */
export function keyPart(key: string): string {
  if (key === ' ' || key === 'Spacebar') return 'Space';
  if (/^f([1-9]|1[0-2])$/i.test(key)) return key.toUpperCase();
  if ([...key].length === 1) return key.toUpperCase();
  return NAMED_BY_LOWER.get(key.toLowerCase()) ?? key;
}

function join(mods: ReadonlySet<Modifier>, key: string): string {
  return [...MODIFIERS.filter((m) => mods.has(m)), key].join('+');
}

type KeyEventLike = Pick<KeyboardEvent, 'key' | 'ctrlKey' | 'metaKey' | 'altKey' | 'shiftKey'> & {
  code?: string;
};

/**
 * The combination a key press makes, or empty text for a modifier pressed alone. With Alt held
 * some layouts (macOS) report a composed character as the key, so letters and digits are then
 * read from the physical key instead.
 */
export function comboFromEvent(e: KeyEventLike): string {
  if (!e.key || MODIFIER_KEYS.has(e.key) || e.key === 'Dead' || e.key === 'Unidentified') return '';
  let key = e.key;
  if (e.altKey && e.code) {
    const physical = /^(?:Key([A-Z])|Digit([0-9]))$/.exec(e.code);
    if (physical) key = physical[1] ?? physical[2];
  }
  const mods = new Set<Modifier>();
  if (e.ctrlKey || e.metaKey) mods.add('Ctrl');
  if (e.altKey) mods.add('Alt');
  if (e.shiftKey) mods.add('Shift');
  return join(mods, keyPart(key));
}

/**
 * Reads a combination written by hand or kept by an older version ("cmd+k", "Shift + Ctrl + s",
 * "esc") into the canonical form; null when it names no key or an unknown modifier. Empty text
 * stays empty (it means "disabled").
 */
export function parseCombo(text: string): string | null {
  const trimmed = text.trim();
  if (trimmed === '') return '';
  // A trailing "++" binds the plus key itself.
  const plusKey = /\+\s*\+$/.test(trimmed);
  const parts = (plusKey ? trimmed.replace(/\+\s*\+$/, '') : trimmed)
    .split('+')
    .map((p) => p.trim())
    .filter((p, i, all) => p !== '' || i < all.length - 1);
  const key = plusKey ? '+' : parts.pop();
  if (!key || MODIFIER_KEYS.has(key) || MODIFIER_ALIASES[key.toLowerCase()]) return null;
  const mods = new Set<Modifier>();
  for (const p of parts) {
    const m = MODIFIER_ALIASES[p.toLowerCase()];
    if (!m) return null;
    mods.add(m);
  }
  return join(mods, keyPart(key));
}

/** True when the combination holds at least one modifier. */
export function hasModifier(combo: string): boolean {
  return combo.length > 1 && combo.slice(0, -1).includes('+');
}

export function isFunctionKey(combo: string): boolean {
  return FUNCTION_KEY.test(combo);
}

export function isApplePlatform(platform: string): boolean {
  return /Mac|iPhone|iPad/.test(platform);
}

function currentPlatform(): string {
  return typeof navigator === 'undefined' ? '' : navigator.platform || navigator.userAgent || '';
}

const APPLE_SYMBOLS: Record<string, string> = { Ctrl: '⌘', Alt: '⌥', Shift: '⇧' };

/** The combination as people read it: "⌘K" on Apple platforms, "Ctrl+K" elsewhere. */
export function displayCombo(combo: string, platform = currentPlatform()): string {
  if (!combo || !isApplePlatform(platform)) return combo;
  const key = combo.endsWith('++') ? '+' : combo.split('+').pop()!;
  const mods = combo
    .slice(0, combo.length - key.length)
    .split('+')
    .filter(Boolean);
  return [...mods.map((m) => APPLE_SYMBOLS[m] ?? m), key].join('');
}

function editable(el: HTMLElement): boolean {
  if (el.isContentEditable) return true;
  // Some engines (and jsdom) leave isContentEditable unset; the attribute decides then.
  const host = el.closest('[contenteditable]');
  return host !== null && host.getAttribute('contenteditable') !== 'false';
}

/** True when the event comes from a place where typing goes: inputs, text areas, editable content. */
export function typingTarget(target: EventTarget | null): boolean {
  if (typeof HTMLElement === 'undefined' || !(target instanceof HTMLElement)) return false;
  if (target instanceof HTMLTextAreaElement || editable(target)) return true;
  if (!(target instanceof HTMLInputElement)) return false;
  // Buttons, boxes and the like take no text.
  return !['button', 'checkbox', 'radio', 'submit', 'reset', 'file', 'image', 'range', 'color'].includes(
    target.type,
  );
}
