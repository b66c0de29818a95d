// Workspace tabs: one tab per visited screen, kept for the browser session, with a registry of
// tabs holding unsaved changes. The rules themselves live in tabRules.ts.
import { defineStore, getActivePinia } from 'pinia';
import { reactive, ref } from 'vue';
import { useRouter } from 'vue-router';
import { workspaceTabsSetting } from '@/core/config';
import { onSignOut, onTenantChange } from '@/core/lifecycle';
import { confirmDialog } from '@/shared/confirm';
import {
  closeOtherTabs,
  closeTab,
  moveTab,
  parseStoredTabs,
  stepTarget,
  syncTabs,
  type TabRoute,
  type WorkspaceTab,
} from './tabRules';

export const TABS_LIST_KEY = 'workspace.tabs.list';
export const TABS_SWITCH_KEY = 'workspace.tabs';

export function tabsEnabled(): boolean {
  if (!workspaceTabsSetting()) return false;
  try {
    return localStorage.getItem(TABS_SWITCH_KEY) !== '0';
  } catch {
    return true;
  }
}

function readStored(): WorkspaceTab[] {
  try {
    return parseStoredTabs(sessionStorage.getItem(TABS_LIST_KEY));
  } catch {
    return [];
  }
}

function removeStored(): void {
  try {
    sessionStorage.removeItem(TABS_LIST_KEY);
  } catch {
    // storage unavailable: nothing was kept either
  }
}

async function confirmDiscard(): Promise<boolean> {
  return confirmDialog({
    header: 'Close tab?',
    message: 'This tab has unsaved changes. Close it and discard them?',
    acceptLabel: 'Close tab',
    rejectLabel: 'Keep editing',
    severity: 'warn',
  });
}

export const useWorkspaceTabs = defineStore('workspaceTabs', () => {
  const router = useRouter();
  const isEnabled = tabsEnabled();
  const tabs = ref<WorkspaceTab[]>(isEnabled ? readStored() : []);
  const activePath = ref('');
  const dirty = reactive(new Set<string>());

  function set(next: WorkspaceTab[]): void {
    tabs.value = next;
    if (!isEnabled) return;
    try {
      sessionStorage.setItem(TABS_LIST_KEY, JSON.stringify(next));
    } catch {
      // a full or blocked storage only costs the tabs after a reload
    }
  }

  function go(path: string): Promise<unknown> {
    return router.push(path).catch(() => undefined);
  }

  function syncFromRoute(route: TabRoute): void {
    if (!isEnabled) return;
    const r = syncTabs(tabs.value, route);
    set(r.tabs);
    activePath.value = r.activePath;
  }

  async function activate(path: string): Promise<void> {
    if (path !== activePath.value) await go(path);
  }

  async function close(path: string): Promise<void> {
    if (dirty.has(path)) {
      if (!(await confirmDiscard())) return;
      dirty.delete(path);
    }
    const r = closeTab(tabs.value, path, activePath.value);
    set(r.tabs);
    if (r.goTo !== null) await go(r.goTo);
  }

  async function closeActive(): Promise<void> {
    if (activePath.value) await close(activePath.value);
  }

  async function closeOthers(path: string): Promise<void> {
    const kept = closeOtherTabs(tabs.value, path);
    const dropped = tabs.value.filter((t) => !kept.includes(t));
    // Unsaved work in any of the closed tabs is asked about once.
    if (dropped.some((t) => dirty.has(t.path))) {
      if (!(await confirmDiscard())) return;
      for (const t of dropped) dirty.delete(t.path);
    }
    set(kept);
    await activate(path);
  }

  function togglePin(path: string): void {
    set(tabs.value.map((t) => (t.path === path ? { ...t, pinned: !t.pinned } : t)));
  }

  function move(fromPath: string, toPath: string): void {
    set(moveTab(tabs.value, fromPath, toPath));
  }

  async function step(delta: number): Promise<void> {
    const target = stepTarget(tabs.value, activePath.value, delta);
    if (target !== null) await activate(target);
  }

  function markDirty(path: string): void {
    dirty.add(path);
  }

  function isDirty(path: string): boolean {
    return dirty.has(path);
  }

  function clearDirty(path: string): void {
    dirty.delete(path);
  }

  function clear(): void {
    tabs.value = [];
    activePath.value = '';
    dirty.clear();
    removeStored();
  }

  return {
    tabs,
    activePath,
    isEnabled,
    syncFromRoute,
    activate,
    close,
    closeActive,
    closeOthers,
    togglePin,
    move,
    step,
    markDirty,
    isDirty,
    clearDirty,
    clear,
  };
});

// Signing out, or into another tenant, forgets the tabs: also the stored copy when no shell
// has been shown yet in this page life.
function clearTabs(): void {
  removeStored();
  const pinia = getActivePinia();
  if (pinia && (pinia.state.value as Record<string, unknown>).workspaceTabs) {
    useWorkspaceTabs(pinia).clear();
  }
}
onSignOut(clearTabs);
onTenantChange(clearTabs);
