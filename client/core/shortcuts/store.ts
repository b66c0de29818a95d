// The keyboard actions of the desktop: bindings kept on the device and on the user's account,
// the page-wide key listener, and running an action from a key, the palette or the settings page.
import { defineStore } from 'pinia';
import { computed, ref, watch } from 'vue';
import type { Router } from 'vue-router';
import { api } from '@/core/api/client';
import { isDesktop } from '@/core/desktop';
import { useSessionStore } from '@/core/session/store';
import { commandPaletteOpen, openPartyDrawer } from '@/core/shell/overlays';
import { SHORTCUT_ACTIONS, type ShortcutAction } from './actions';
import {
  actionForKeyPress,
  conflictFor as findConflict,
  effectiveCombo,
  loadOverrides,
  sanitiseOverrides,
  saveOverrides,
  type ShortcutOverrides,
} from './bindings';
import { displayCombo } from './keys';

const PREFERENCES = 'auth/preferences';

// One listener per page life, whatever number of times the root component mounts.
let installed = false;

function shortcutsOf(body: unknown): unknown {
  const data = (body as { data?: { shortcuts?: unknown } } | null)?.data;
  return data && typeof data === 'object' ? data.shortcuts : undefined;
}

export const useShortcutActions = defineStore('shortcuts', () => {
  const session = useSessionStore();
  const actions = SHORTCUT_ACTIONS;
  const overrides = ref<ShortcutOverrides>(loadOverrides(actions));
  let router: Router | null = null;

  const availableActions = computed(() =>
    actions.filter((a) => !a.permission || session.hasPermission(a.permission)),
  );

  function find(id: string): ShortcutAction | undefined {
    return actions.find((a) => a.id === id);
  }

  function replaceOverrides(next: ShortcutOverrides): void {
    overrides.value = next;
    saveOverrides(next);
  }

  /** The binding in force for an action id (empty when disabled or without one). */
  function keysFor(id: string): string {
    const action = find(id);
    return action ? effectiveCombo(action, overrides.value) : '';
  }

  /** The binding in force for an action, as the user reads it ("⌘K" on Apple platforms). */
  function comboFor(action: ShortcutAction): string {
    return displayCombo(effectiveCombo(action, overrides.value));
  }

  function conflictFor(combo: string, exceptId: string | null): ShortcutAction | null {
    return findConflict(combo, exceptId, actions, overrides.value);
  }

  /** Binds `combo` to the action unless another action holds it; answers that other action. */
  function setBinding(id: string, combo: string): ShortcutAction | null {
    const other = conflictFor(combo, id);
    if (other) return other;
    replaceOverrides({ ...overrides.value, [id]: combo });
    return null;
  }

  function clearBinding(id: string): void {
    replaceOverrides({ ...overrides.value, [id]: '' });
  }

  function resetBinding(id: string): void {
    const next = { ...overrides.value };
    delete next[id];
    replaceOverrides(next);
  }

  function resetAll(): void {
    replaceOverrides({});
  }

  /** Sends the bindings to the account and adopts what the server kept. Rejects on failure. */
  async function persist(): Promise<void> {
    const { data } = await api.put(PREFERENCES, { shortcuts: overrides.value });
    const stored = shortcutsOf(data);
    if (stored !== undefined) replaceOverrides(sanitiseOverrides(stored, actions));
  }

  /** The account's bindings replace the device's; failures leave the device copy in force. */
  async function fetchPreferences(): Promise<void> {
    try {
      const { data } = await api.get(PREFERENCES);
      const stored = shortcutsOf(data);
      if (stored !== undefined) replaceOverrides(sanitiseOverrides(stored, actions));
    } catch {
      // Offline or refused: keep the bindings this device already has.
    }
  }

  function runAction(id: string): void {
    const action = find(id);
    if (!action) return;
    commandPaletteOpen.value = false;
    switch (action.run.kind) {
      case 'palette':
        commandPaletteOpen.value = true;
        break;
      case 'party-drawer':
        openPartyDrawer();
        break;
      case 'route':
        router?.push({ name: action.run.name }).catch(() => undefined);
        break;
    }
  }

  function onKeyDown(e: KeyboardEvent): void {
    if (e.defaultPrevented || !session.isAuthenticated) return;
    const action = actionForKeyPress(e, {
      actions,
      overrides: overrides.value,
      hasPermission: (names) => session.hasPermission(names),
    });
    if (!action) return;
    e.preventDefault();
    runAction(action.id);
  }

  function install(r: Router): void {
    if (!isDesktop() || installed) return;
    installed = true;
    router = r;
    document.addEventListener('keydown', onKeyDown);
    // The account's bindings arrive at start and again after each sign-in on this page.
    watch(
      () => session.isAuthenticated,
      (now) => {
        if (now) void fetchPreferences();
      },
      { immediate: true },
    );
  }

  return {
    actions,
    overrides,
    paletteVisible: commandPaletteOpen,
    availableActions,
    install,
    keysFor,
    comboFor,
    conflictFor,
    setBinding,
    clearBinding,
    resetBinding,
    resetAll,
    persist,
    runAction,
  };
});
