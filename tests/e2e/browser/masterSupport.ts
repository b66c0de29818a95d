// Shared set-up of the master screens' browser tests: the counter's server, browser and owner's
// API (counterSupport.ts), and one page signed in as the owner.
import type { Page } from 'playwright-core';
import { startCounter, type Counter } from './counterSupport';

export { poll } from './counterSupport';

export interface Masters extends Counter {
  /** The owner's page. */
  page: Page;
}

export async function startMasters(): Promise<Masters> {
  const counter = await startCounter();
  return { ...counter, page: await counter.pageAs(counter.owner) };
}
