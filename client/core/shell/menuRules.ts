// Sidebar rules as pure functions: which entries show, where section labels and separators go,
// which entry is active and which group is open.
import type { MenuChild, MenuEntry, MenuGroup } from './menu';

export interface MenuContext {
  desktop: boolean;
  taxEnabled: boolean;
  can(permission: string): boolean;
}

export function childVisible(child: MenuChild, ctx: MenuContext): boolean {
  if (child.desktopOnly && !ctx.desktop) return false;
  // A "coming soon" entry shows to everyone, whatever it will later require.
  if (child.disabled) return true;
  if (child.requiresTax && !ctx.taxEnabled) return false;
  return !child.permission || ctx.can(child.permission);
}

/** The menu as this user sees it: hidden entries, empty groups and stray separators removed. */
export function visibleMenu(entries: readonly MenuEntry[], ctx: MenuContext): MenuEntry[] {
  const kept: MenuEntry[] = [];
  for (const e of entries) {
    if (e.type === 'separator') kept.push(e);
    else if (e.type === 'item') {
      if (!e.permission || ctx.can(e.permission)) kept.push(e);
    } else {
      const children = e.children.filter((c) => childVisible(c, ctx));
      if (children.length > 0) kept.push({ ...e, children });
    }
  }
  return kept.filter((e, i) => {
    if (e.type !== 'separator') return true;
    const before = kept[i - 1];
    const after = kept[i + 1];
    return !!before && !!after && before.type !== 'separator' && after.type !== 'separator';
  });
}

/** Each child with the section label to print above it (only where a new section starts). */
export function withSectionLabels(children: readonly MenuChild[]): { child: MenuChild; section?: string }[] {
  let previous: string | undefined;
  return children.map((child, i) => {
    const label = child.sectionLabel;
    const section = label && (i === 0 || label !== previous) ? label : undefined;
    previous = label;
    return { child, section };
  });
}

const EXACT_ONLY = new Set(['/', '/admin', '/expenses']);

export function isActive(entryPath: string, currentPath: string): boolean {
  if (EXACT_ONLY.has(entryPath)) return currentPath === entryPath;
  return currentPath === entryPath || currentPath.startsWith(`${entryPath}/`);
}

/** In rail mode a group's icon lights up when any of its enabled children is active. */
export function groupActive(group: MenuGroup, currentPath: string): boolean {
  return group.children.some((c) => !c.disabled && isActive(c.path, currentPath));
}

/** The group owning the current path: the one holding the first child that equals or prefixes it. */
export function owningGroup(entries: readonly MenuEntry[], currentPath: string): string | null {
  for (const e of entries) {
    if (e.type !== 'group') continue;
    if (e.children.some((c) => currentPath === c.path || currentPath.startsWith(`${c.path}/`))) return e.id;
  }
  return null;
}

/** Initials of the first two words of the name; "U" when there is no name. */
export function initials(name: string | null | undefined): string {
  const words = (name ?? '').trim().split(/\s+/).filter(Boolean).slice(0, 2);
  if (words.length === 0) return 'U';
  return words.map((w) => w[0].toUpperCase()).join('');
}
