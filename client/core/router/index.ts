// The application router: the route table with lazily loaded pages under the shell layout.
import { createRouter, createWebHistory, parseQuery, type RouteRecordRaw, type Router } from 'vue-router';
import './meta';
import { resolvePage } from './pages';
import { stringifyQuery } from './query';
import { notFoundRoute, redirects, shellRoutes, topRoutes, type RouteRow } from './routes';

function record(row: RouteRow, path = row.path): RouteRecordRaw {
  const page = resolvePage(row.page);
  return {
    path,
    name: row.name,
    component: page.load,
    meta: {
      title: row.title,
      requiresAuth: row.requiresAuth ?? false,
      guestOnly: row.guestOnly ?? false,
      permission: row.permission,
      fullPage: row.fullPage ?? false,
      noTab: row.noTab ?? false,
      tabTitle: row.tabTitle,
      placeholder: page.placeholder,
    },
  };
}

export function buildRoutes(): RouteRecordRaw[] {
  return [
    ...topRoutes.map((row) => record(row)),
    ...redirects.map((r) => ({ path: r.path, redirect: r.redirect })),
    {
      path: '/',
      component: () => import('../shell/BusinessLayout.vue'),
      // Child paths are relative to "/"; the home page is the empty child.
      children: shellRoutes.map((row) => record(row, row.path.replace(/^\//, ''))),
    },
    record(notFoundRoute),
  ];
}

export function createAppRouter(): Router {
  return createRouter({
    history: createWebHistory('/'),
    routes: buildRoutes(),
    parseQuery,
    stringifyQuery,
  });
}
