// Which key runs which action: the user's overrides over the defaults, the conflict rule, and the
// decision the global listener makes for a key press.
import type { ShortcutAction } from './actions';
import { comboFromEvent, hasModifier, isFunctionKey, parseCombo, typingTarget } from './keys';

/** Action id → combination; empty text means the user disabled the action. */
export type ShortcutOverrides = Record<string, string>;

export const OVERRIDES_KEY = 'shortcuts.overrides';

/**
 * Keeps the entries that name a known action and hold a readable combination, in canonical
 * form. Anything else (a foreign value, an old action id) is dropped rather than trusted.
 */
export function sanitiseOverrides(value: unknown, actions: readonly ShortcutAction[]): ShortcutOverrides {
  const out: ShortcutOverrides = {};
  if (typeof value !== 'object' || value === null || Array.isArray(value)) return out;
  const known = new Set(actions.map((a) => a.id));
  for (const [id, combo] of Object.entries(value as Record<string, unknown>)) {
    if (!known.has(id) || typeof combo !== 'string') continue;
    const canonical = parseCombo(combo);
    if (canonical !== null) out[id] = canonical;
  }
  return out;
}

export function loadOverrides(actions: readonly ShortcutAction[]): ShortcutOverrides {
  try {
    const raw = localStorage.getItem(OVERRIDES_KEY);
    return raw ? sanitiseOverrides(JSON.parse(raw), actions) : {};
  } catch {
    return {};
  }
}

export function saveOverrides(overrides: ShortcutOverrides): void {
  try {
    localStorage.setItem(OVERRIDES_KEY, JSON.stringify(overrides));
  } catch {
    // Storage full or refused: the bindings still hold for this page.
  }
}

/** The binding in force: the override when there is one (empty = disabled), else the default. */
export function effectiveCombo(action: ShortcutAction, overrides: ShortcutOverrides): string {
  return Object.prototype.hasOwnProperty.call(overrides, action.id)
    ? overrides[action.id]
    : action.defaultKeys;
}

/** The first action, other than `exceptId`, whose binding in force is `combo`. */
export function conflictFor(
  combo: string,
  exceptId: string | null,
  actions: readonly ShortcutAction[],
  overrides: ShortcutOverrides,
): ShortcutAction | null {
  if (!combo) return null;
  return actions.find((a) => a.id !== exceptId && effectiveCombo(a, overrides) === combo) ?? null;
}

export interface KeyPressContext {
  actions: readonly ShortcutAction[];
  overrides: ShortcutOverrides;
  hasPermission: (names: string) => boolean;
}

/**
 * The action a key press runs, or null when the press is left to the page. Inside text fields
 * only combinations with a modifier, and function keys, count: plain letters are typing.
 */
export function actionForKeyPress(e: KeyboardEvent, ctx: KeyPressContext): ShortcutAction | null {
  const combo = comboFromEvent(e);
  if (!combo) return null;
  const action = conflictFor(combo, null, ctx.actions, ctx.overrides);
  if (!action) return null;
  if (!hasModifier(combo) && !isFunctionKey(combo) && typingTarget(e.target)) return null;
  if (action.permission && !ctx.hasPermission(action.permission)) return null;
  return action;
}
