import { describe, expect, it, vi } from 'vitest';
import type { RouteMeta } from 'vue-router';
import { permissionGranted } from '@/shared/permissions';
import { decide, type GuardSession } from './guards';
import { shellRoutes, topRoutes } from './routes';

interface User {
  is_owner?: boolean;
  permissions?: Record<string, boolean>;
}

function session(user: User | null, sso: boolean | 'throws' = true): GuardSession {
  return {
    isAuthenticated: user !== null,
    hasPermission: (names) => permissionGranted(user, names),
    exchangeSsoToken: vi.fn(async () => {
      if (sso === 'throws') throw new Error('network');
      return sso;
    }),
    loadPermissions: vi.fn(async () => undefined),
  };
}

function metaOf(path: string): RouteMeta {
  const row = [...topRoutes, ...shellRoutes].find((r) => r.path === path);
  if (!row) throw new Error(`no route ${path}`);
  return { ...row };
}

function target(fullPath: string, meta: RouteMeta) {
  const url = new URL(fullPath, 'http://x');
  const query = Object.fromEntries(url.searchParams.entries());
  return { path: url.pathname, fullPath, query, hash: url.hash, meta };
}

const clerk: User = { permissions: { 'sales_invoices.view': true } };
const fyLocker: User = { permissions: { lock_financial_year: true } };
const owner: User = { is_owner: true };

describe('route guard', () => {
  it.each([
    ['signed out, protected', '/pos', null, { name: 'login', query: { redirect: '/pos' } }],
    [
      'signed out, query kept in redirect',
      '/sales/invoices?page=2',
      null,
      { name: 'login', query: { redirect: '/sales/invoices?page=2' } },
    ],
    ['signed out, guest page', '/login', null, true],
    ['signed out, invitation', '/invite/accept', null, true],
    ['signed in, guest-only page', '/login', clerk, { name: 'home' }],
    ['signed in, password reset', '/password/reset', clerk, { name: 'home' }],
    ['no permission for the POS', '/pos', clerk, { name: 'home' }],
    ['owner bypasses the POS permission', '/pos', owner, true],
    ['one of four settings permissions', '/settings/general', fyLocker, true],
    ['none of the four settings permissions', '/settings/general', clerk, { name: 'home' }],
    ['route without permission', '/sales/invoices', clerk, true],
  ])('%s: %s', async (_, path, user, expected) => {
    const fullPath = path;
    const meta = metaOf(path.split('?')[0]);
    expect(await decide(target(fullPath, meta), session(user))).toEqual(expected);
  });

  it('exchanges an sso token first, reloads permissions and drops only that parameter', async () => {
    const s = session(null, true);
    const to = target('/sales/invoices?sso_token=abc&page=2', metaOf('/sales/invoices'));
    expect(await decide(to, s)).toEqual({
      path: '/sales/invoices',
      query: { page: '2' },
      hash: '',
      replace: true,
    });
    expect(s.exchangeSsoToken).toHaveBeenCalledWith('abc');
    expect(s.loadPermissions).toHaveBeenCalled();
  });

  it.each([
    ['refused', false],
    ['failing', 'throws'],
  ] as const)('a %s sso exchange goes to the sign-in page with the error', async (_, outcome) => {
    const s = session(clerk, outcome);
    const to = target('/?sso_token=bad', { requiresAuth: true });
    expect(await decide(to, s)).toEqual({ name: 'login', query: { error: 'sso_failed' } });
    expect(s.loadPermissions).not.toHaveBeenCalled();
  });
});
