import { describe, expect, it } from 'vitest';
import { menu, type MenuChild, type MenuEntry, type MenuGroup } from './menu';
import {
  childVisible,
  initials,
  isActive,
  owningGroup,
  visibleMenu,
  withSectionLabels,
  type MenuContext,
} from './menuRules';

const owner: MenuContext = { desktop: true, taxEnabled: true, can: () => true };
const holding =
  (...names: string[]) =>
  (p: string) =>
    p.split(',').some((n) => names.includes(n.trim()));

function group(entries: MenuEntry[], id: string): MenuGroup | undefined {
  return entries.find((e): e is MenuGroup => e.type === 'group' && e.id === id);
}
const labels = (g: MenuGroup | undefined) => g?.children.map((c) => c.label);

describe('sidebar visibility', () => {
  it.each<[string, MenuChild, Partial<MenuContext>, boolean]>([
    [
      'desktop-only outside the desktop',
      { path: '/x', label: 'x', desktopOnly: true },
      { desktop: false },
      false,
    ],
    ['desktop-only on the desktop', { path: '/x', label: 'x', desktopOnly: true }, {}, true],
    [
      'disabled whatever its permission',
      { path: '/x', label: 'x', disabled: true, permission: 'p' },
      { can: () => false },
      true,
    ],
    ['tax entry with GST off', { path: '/x', label: 'x', requiresTax: true }, { taxEnabled: false }, false],
    ['permission held', { path: '/x', label: 'x', permission: 'a,b' }, { can: holding('b') }, true],
    ['permission missing', { path: '/x', label: 'x', permission: 'a' }, { can: holding('b') }, false],
    ['no permission at all', { path: '/x', label: 'x' }, { can: () => false }, true],
  ])('%s', (_, child, ctx, visible) => {
    expect(childVisible(child, { ...owner, ...ctx })).toBe(visible);
  });

  it('with GST off the Reports group has no "GST & Tax" section', () => {
    const reports = group(visibleMenu(menu, { ...owner, taxEnabled: false }), 'reports')!;
    const sections = withSectionLabels(reports.children)
      .map((r) => r.section)
      .filter(Boolean);
    expect(sections).toEqual(['Ledgers']);
    expect(labels(reports)).not.toContain('GST Register');
  });

  it('outside the desktop there is no "Keyboard Shortcuts" entry', () => {
    expect(labels(group(visibleMenu(menu, owner), 'settings'))).toContain('Keyboard Shortcuts');
    expect(labels(group(visibleMenu(menu, { ...owner, desktop: false }), 'settings'))).toEqual([
      'General Settings',
      'Print Settings',
    ]);
  });

  it('a cashier sees POS entries, the "Soon" entries and no stray separators', () => {
    const cashier = {
      ...owner,
      desktop: false,
      can: holding('pos.view', 'pos.convert', 'customers.view', 'items.view'),
    };
    const seen = visibleMenu(menu, cashier).map((e) =>
      e.type === 'group' ? e.id : e.type === 'item' ? e.path : '|',
    );
    // Dashboard is hidden, so the first separator has nothing above it and goes; the groups
    // kept only for their "Soon" entries stay, each separated once.
    expect(seen).toEqual(['pos', 'inventory', '|', 'accounting', '|', 'communication', '|', 'hr']);
  });

  it('drops a separator next to another separator or at either end', () => {
    const item = (path: string): MenuEntry => ({ type: 'item', path, label: path });
    const sep: MenuEntry = { type: 'separator' };
    const shape = (entries: MenuEntry[]) =>
      visibleMenu(entries, owner).map((e) => (e.type === 'separator' ? '|' : (e as { path: string }).path));
    expect(shape([sep, item('/a'), sep, item('/b'), sep])).toEqual(['/a', '|', '/b']);
    expect(shape([item('/a'), sep, sep, item('/b')])).toEqual(['/a', '/b']);
  });
});

describe('section labels', () => {
  it('prints a label where a run starts, including after an unlabelled child', () => {
    const c = (label: string, sectionLabel?: string): MenuChild => ({
      path: `/${label}`,
      label,
      sectionLabel,
    });
    const rows = withSectionLabels([c('a', 'X'), c('b', 'X'), c('c'), c('d', 'X'), c('e', 'Y')]);
    expect(rows.map((r) => r.section ?? '')).toEqual(['X', '', '', 'X', 'Y']);
  });
});

describe('active entry and open group', () => {
  it.each([
    ['/', '/', true],
    ['/', '/sales/invoices', false],
    ['/expenses', '/expenses/5', false],
    ['/admin', '/admin/user-management', false],
    ['/sales/invoices', '/sales/invoices', true],
    ['/sales/invoices', '/sales/invoices/12/edit', true],
    ['/sales/invoices', '/sales/invoices-archive', false],
  ])('entry %s is active at %s: %s', (entry, current, active) => {
    expect(isActive(entry, current)).toBe(active);
  });

  it.each([
    ['/sales/invoices/create', 'sales'],
    ['/reports/profit-loss', 'reports'],
    ['/expenses', 'accounting'],
    ['/', null],
  ])('%s opens group %s', (path, id) => {
    expect(owningGroup(menu, path)).toBe(id);
  });
});

describe('footer initials', () => {
  it.each([
    ['demo owner', 'DO'],
    ['  Ravi  Kumar Shah ', 'RK'],
    ['Asha', 'A'],
    ['', 'U'],
    [null, 'U'],
  ])('%j gives %s', (name, expected) => {
    expect(initials(name)).toBe(expected);
  });
});
