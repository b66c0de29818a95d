// The workspace-tab rules as pure functions over plain lists, so the store stays a thin wrapper
// that adds the router, storage and the confirmation dialog.

export interface WorkspaceTab {
  /** The route's full path, query included. */
  path: string;
  title: string;
  pinned?: boolean;
}

export interface TabRoute {
  path: string;
  fullPath: string;
  name?: string | symbol | null;
  meta: { title?: string; tabTitle?: string; noTab?: boolean };
}

export function withoutQuery(path: string): string {
  const cut = path.search(/[?#]/);
  return cut < 0 ? path : path.slice(0, cut);
}

/** The tab title of a route, with the words that repeat the section's name taken out. */
export function tabTitle(route: Pick<TabRoute, 'name' | 'meta'>): string {
  const name = typeof route.name === 'string' && route.name !== '' ? route.name : undefined;
  const raw = route.meta.tabTitle || route.meta.title || name || 'Untitled';
  return raw
    .replace(/\bSales\s+/i, '')
    .replace(/Master\s+/i, '')
    .replace(/\bManagement\b/i, '')
    .trim();
}

/** The first two non-empty path segments: tabs of one section sit together. */
export function sectionKey(path: string): string {
  return withoutQuery(path).split('/').filter(Boolean).slice(0, 2).join('/');
}

export function hasTab(route: Pick<TabRoute, 'path' | 'meta'>): boolean {
  return route.path !== '/' && route.path !== '' && !route.meta.noTab;
}

/** The list after visiting `route`, and the active path (empty when the route has no tab). */
export function syncTabs(
  tabs: readonly WorkspaceTab[],
  route: TabRoute,
): { tabs: WorkspaceTab[]; activePath: string } {
  if (!hasTab(route)) return { tabs: [...tabs], activePath: '' };
  const title = tabTitle(route);
  const at = tabs.findIndex((t) => withoutQuery(t.path) === route.path);
  if (at >= 0) {
    const next = [...tabs];
    next[at] = { ...next[at], title, path: route.fullPath };
    return { tabs: next, activePath: route.fullPath };
  }
  const key = sectionKey(route.path);
  let last = -1;
  tabs.forEach((t, i) => {
    if (sectionKey(t.path) === key) last = i;
  });
  const next = [...tabs];
  const tab: WorkspaceTab = { path: route.fullPath, title };
  if (last >= 0) next.splice(last + 1, 0, tab);
  else next.push(tab);
  return { tabs: next, activePath: route.fullPath };
}

/**
 * The list without `path`, and where to go when it was the active one: its left neighbour, else
 * the tab that took its place, else "/". `goTo` is null when the active tab stays.
 */
export function closeTab(
  tabs: readonly WorkspaceTab[],
  path: string,
  activePath: string,
): { tabs: WorkspaceTab[]; goTo: string | null } {
  const at = tabs.findIndex((t) => t.path === path);
  if (at < 0) return { tabs: [...tabs], goTo: null };
  const next = tabs.filter((_, i) => i !== at);
  if (path !== activePath) return { tabs: next, goTo: null };
  const neighbour = next[at - 1] ?? next[at];
  return { tabs: next, goTo: neighbour ? neighbour.path : '/' };
}

export function closeOtherTabs(tabs: readonly WorkspaceTab[], path: string): WorkspaceTab[] {
  return tabs.filter((t) => t.path === path || t.pinned);
}

export function moveTab(tabs: readonly WorkspaceTab[], fromPath: string, toPath: string): WorkspaceTab[] {
  const from = tabs.findIndex((t) => t.path === fromPath);
  const to = tabs.findIndex((t) => t.path === toPath);
  if (from < 0 || to < 0 || from === to) return [...tabs];
  const next = [...tabs];
  const [moved] = next.splice(from, 1);
  next.splice(to, 0, moved);
  return next;
}

/** The tab `delta` places from the active one, wrapping around; counted from the first when none is active. */
export function stepTarget(tabs: readonly WorkspaceTab[], activePath: string, delta: number): string | null {
  if (tabs.length === 0) return null;
  const at = Math.max(
    0,
    tabs.findIndex((t) => t.path === activePath),
  );
  const n = tabs.length;
  return tabs[(((at + delta) % n) + n) % n].path;
}

/** Reads the stored list; anything unreadable gives an empty list, entries without a path are dropped. */
export function parseStoredTabs(text: string | null): WorkspaceTab[] {
  if (!text) return [];
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return [];
  }
  if (!Array.isArray(value)) return [];
  return value
    .filter((e): e is Record<string, unknown> => !!e && typeof e === 'object' && typeof e.path === 'string')
    .map((e) => ({
      path: e.path as string,
      title: typeof e.title === 'string' ? e.title : '',
      pinned: e.pinned === true,
    }));
}
