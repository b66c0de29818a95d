// The navigation guard. `decide` is the whole rule, kept pure over a small session view so the
// order of the checks can be tested as a table; `installGuards` wires it to the router.
import type { LocationQuery, RouteLocationNormalized, RouteLocationRaw, Router } from 'vue-router';
import './meta';

export interface GuardSession {
  isAuthenticated: boolean;
  hasPermission(names: string): boolean;
  exchangeSsoToken(token: string): Promise<boolean>;
  loadPermissions(): Promise<void>;
}

type Target = Pick<RouteLocationNormalized, 'path' | 'fullPath' | 'query' | 'hash' | 'meta'>;

/** `true` lets the navigation through; anything else is where it goes instead. */
export type Decision = true | RouteLocationRaw;

function withoutSso(query: LocationQuery): LocationQuery {
  const rest = { ...query };
  delete rest.sso_token;
  return rest;
}

function firstText(value: LocationQuery[string]): string | null {
  const v = Array.isArray(value) ? value[0] : value;
  return typeof v === 'string' && v !== '' ? v : null;
}

export async function decide(to: Target, session: GuardSession): Promise<Decision> {
  const sso = firstText(to.query.sso_token);
  if (sso !== null) {
    let ok = false;
    try {
      ok = await session.exchangeSsoToken(sso);
    } catch {
      ok = false;
    }
    if (!ok) return { name: 'login', query: { error: 'sso_failed' } };
    try {
      await session.loadPermissions();
    } catch {
      // the session stands without the refreshed profile
    }
    return { path: to.path, query: withoutSso(to.query), hash: to.hash, replace: true };
  }
  if (to.meta.requiresAuth && !session.isAuthenticated) {
    return { name: 'login', query: { redirect: to.fullPath } };
  }
  if (to.meta.guestOnly && session.isAuthenticated) return { name: 'home' };
  const names = (to.meta.permission ?? '')
    .split(',')
    .map((n) => n.trim())
    .filter(Boolean);
  if (names.length > 0 && !session.hasPermission(names.join(','))) return { name: 'home' };
  return true;
}

export function installGuards(router: Router, session: () => GuardSession): void {
  router.beforeEach((to) => decide(to, session()));
}
