import { describe, expect, it } from 'vitest';
import { resolvePage } from './pages';
import { notFoundRoute, shellRoutes, topRoutes } from './routes';

describe('page resolution', () => {
  const built = loader();
  const dashboard = loader();
  const files = {
    '../../pages/sales/invoices/IndexPage.vue': built,
    '../../pages/dashboard/IndexPage.vue': dashboard,
  };
  const known = new Set(['sales/invoices/IndexPage', 'sales/orders/IndexPage']);

  it.each([
    ['a built screen loads its own file', 'sales/invoices/IndexPage', built, false],
    ['a named screen not built yet gets the placeholder', 'sales/orders/IndexPage', null, true],
    ['a path naming no screen falls back to the dashboard', 'nowhere/IndexPage', dashboard, false],
  ])('%s', (_, page, loader, placeholder) => {
    const r = resolvePage(page, files, known);
    expect(r.placeholder).toBe(placeholder);
    if (loader) expect(r.load).toBe(loader);
  });

  it('the route table has unique names', () => {
    const names = [...topRoutes, ...shellRoutes, notFoundRoute].map((r) => r.name);
    expect(new Set(names).size).toBe(names.length);
  });
});

function loader() {
  return () => Promise.resolve({ default: {} });
}
