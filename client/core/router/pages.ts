// Page components by source path, loaded on demand. A screen the table names but nobody has
// built yet shows a placeholder with its title; a path that names no screen at all falls back to
// the dashboard.
import type { Component } from 'vue';
import { DASHBOARD_PAGE, knownPages } from './routes';

export type PageLoader = () => Promise<Component | { default: Component }>;

const files = import.meta.glob<{ default: Component }>('../../pages/**/*.vue');

const PREFIX = '../../pages/';
const placeholder: PageLoader = () => import('./PlaceholderPage.vue');

export interface ResolvedPage {
  load: PageLoader;
  /** True when the screen is not built yet and the placeholder stands in. */
  placeholder: boolean;
}

export function resolvePage(
  page: string,
  available: Record<string, unknown> = files,
  known: ReadonlySet<string> = knownPages,
): ResolvedPage {
  const key = `${PREFIX}${page}.vue`;
  if (key in available) return { load: available[key] as PageLoader, placeholder: false };
  if (known.has(page)) return { load: placeholder, placeholder: true };
  const dashboard = `${PREFIX}${DASHBOARD_PAGE}.vue`;
  if (dashboard in available) return { load: available[dashboard] as PageLoader, placeholder: false };
  return { load: placeholder, placeholder: true };
}
