// The keys each screen handles itself, listed for the help drawer. Screens register their list
// when they mount; the list is for display only and binds nothing.
import { reactive } from 'vue';

export interface ScreenShortcut {
  /** Key names pressed together, e.g. ["Ctrl", "S"]. */
  keys: string[];
  description: string;
  group?: string;
}

const GLOBAL: readonly ScreenShortcut[] = [
  { keys: ['Ctrl', 'K'], description: 'Global Search', group: 'Global' },
  { keys: ['?'], description: 'Open Help & Shortcuts', group: 'Global' },
  { keys: ['Esc'], description: 'Close Dialog / Drawer', group: 'Global' },
];

const byRoute = reactive(new Map<string, ScreenShortcut[]>());

function register(routeName: string, list: ScreenShortcut[]): void {
  byRoute.set(routeName, [...list]);
}

function unregister(routeName: string): void {
  byRoute.delete(routeName);
}

/** The global entries followed by the route's own. */
function getForRoute(routeName: string | null | undefined): ScreenShortcut[] {
  return [...GLOBAL, ...((routeName && byRoute.get(routeName)) || [])];
}

export const ScreenShortcuts = { register, unregister, getForRoute };

/** Groups a list for display, in order of first appearance; entries without a group go under "Other". */
export function groupShortcuts(list: ScreenShortcut[]): { group: string; items: ScreenShortcut[] }[] {
  const groups = new Map<string, ScreenShortcut[]>();
  for (const s of list) {
    const g = s.group || 'Other';
    if (!groups.has(g)) groups.set(g, []);
    groups.get(g)!.push(s);
  }
  return [...groups].map(([group, items]) => ({ group, items }));
}
