import { describe, expect, it } from 'vitest';
import {
  closeOtherTabs,
  closeTab,
  moveTab,
  parseStoredTabs,
  stepTarget,
  syncTabs,
  tabTitle,
  type TabRoute,
  type WorkspaceTab,
} from './tabRules';

const tab = (path: string, pinned = false): WorkspaceTab => ({ path, title: path, pinned });
const paths = (tabs: WorkspaceTab[]) => tabs.map((t) => t.path);

function route(fullPath: string, meta: TabRoute['meta'] = { title: 'T' }, name = 'r'): TabRoute {
  return { path: fullPath.split('?')[0], fullPath, name, meta };
}

describe('tab titles', () => {
  it.each([
    [{ title: 'Sales Invoices' }, 'r', 'Invoices'],
    [{ title: 'User Management' }, 'r', 'User'],
    [{ title: 'Master Parties' }, 'r', 'Parties'],
    [{ title: 'New Sales Invoice' }, 'r', 'New Invoice'],
    [{ title: 'Sales Register' }, 'r', 'Register'],
    // Only the first "Sales " goes, and "Salesman" is not the word "Sales".
    [{ title: 'Sales Sales Report' }, 'r', 'Sales Report'],
    [{ title: 'Salesman List' }, 'r', 'Salesman List'],
    [{ title: 'Management' }, 'r', ''],
    [{ title: 'Print', tabTitle: 'Sales Print' }, 'r', 'Print'],
    [{}, 'settings-printer', 'settings-printer'],
    [{}, '', 'Untitled'],
  ])('%o named %s reads %s', (meta, name, expected) => {
    expect(tabTitle({ meta, name })).toBe(expected);
  });
});

describe('following the route', () => {
  it('inserts a new tab after the last tab of its section, else at the end', () => {
    const start = [tab('/purchase/orders'), tab('/sales/invoices')];
    const r = syncTabs(start, route('/purchase/orders/create', { title: 'New Purchase Order' }));
    expect(paths(r.tabs)).toEqual(['/purchase/orders', '/purchase/orders/create', '/sales/invoices']);
    expect(r.activePath).toBe('/purchase/orders/create');

    const appended = syncTabs(r.tabs, route('/expenses'));
    expect(paths(appended.tabs).at(-1)).toBe('/expenses');
  });

  it('reuses the tab of the same path and keeps the new query in it', () => {
    const start = [tab('/sales/invoices'), tab('/sales/orders')];
    const r = syncTabs(start, route('/sales/invoices?page=2', { title: 'Sales Invoices' }));
    expect(r.tabs).toEqual([{ path: '/sales/invoices?page=2', title: 'Invoices', pinned: false }, start[1]]);
    expect(r.activePath).toBe('/sales/invoices?page=2');
  });

  it.each([
    ['/', {}],
    ['/pos/invoices/create', { noTab: true }],
  ])('%s gets no tab and clears the active path', (path, meta) => {
    const start = [tab('/sales/invoices')];
    expect(syncTabs(start, route(path, meta))).toEqual({ tabs: start, activePath: '' });
  });
});

describe('closing, moving and stepping', () => {
  const three = [tab('/a/1'), tab('/b/1'), tab('/c/1')];

  it.each([
    ['the active middle tab goes to its left neighbour', '/b/1', '/b/1', '/a/1'],
    ['the active first tab goes to the one that took its place', '/a/1', '/a/1', '/b/1'],
    ['an inactive tab leaves the active one alone', '/c/1', '/a/1', null],
  ])('%s', (_, closing, active, goTo) => {
    const r = closeTab(three, closing, active);
    expect(paths(r.tabs)).toEqual(paths(three).filter((p) => p !== closing));
    expect(r.goTo).toBe(goTo);
  });

  it('closing the only tab while active leads home', () => {
    expect(closeTab([tab('/a/1')], '/a/1', '/a/1')).toEqual({ tabs: [], goTo: '/' });
  });

  it('close others keeps the chosen tab and every pinned one, in order', () => {
    const list = [tab('/a/1', true), tab('/b/1'), tab('/c/1'), tab('/d/1', true)];
    expect(paths(closeOtherTabs(list, '/c/1'))).toEqual(['/a/1', '/c/1', '/d/1']);
  });

  it('move puts the dragged tab at the drop target position', () => {
    expect(paths(moveTab(three, '/a/1', '/c/1'))).toEqual(['/b/1', '/c/1', '/a/1']);
    expect(paths(moveTab(three, '/c/1', '/a/1'))).toEqual(['/c/1', '/a/1', '/b/1']);
  });

  it.each([
    ['/c/1', 1, '/a/1'],
    ['/a/1', -1, '/c/1'],
    ['/a/1', 4, '/b/1'],
    ['', 1, '/b/1'],
    ['', -1, '/c/1'],
  ])('step from %j by %i lands on %s', (active, delta, expected) => {
    expect(stepTarget(three, active, delta)).toBe(expected);
  });

  it('step without tabs goes nowhere', () => {
    expect(stepTarget([], '', 1)).toBeNull();
  });
});

describe('stored list', () => {
  it.each([
    [null, []],
    ['not json', []],
    ['{"path":"/a"}', []],
    ['null', []],
    [
      '[{"path":"/a/1","title":"A","pinned":true},{"title":"no path"},{"path":7},null,"x",{"path":"/b/1"}]',
      [
        { path: '/a/1', title: 'A', pinned: true },
        { path: '/b/1', title: '', pinned: false },
      ],
    ],
  ])('%j reads as %j', (text, expected) => {
    expect(parseStoredTabs(text)).toEqual(expected);
  });
});
