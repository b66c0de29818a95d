import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Desktop } from './harness';
import type { Keyring } from './keyring';
import { type StandIn, startSignedInDesktop, stopSignedInDesktop, waitForStore } from './offlineSupport';

// The master screens in the desktop host: an item's stock ledger exported into Downloads, and a
// party and an item written while online, then read from the device's store once the server is
// gone, where saving says the device is offline.
const OFFLINE_TEXT = 'You are offline. Creating, editing and deleting are disabled until you reconnect.';
const PARTY = 'Desk Offline Traders';

/** Whether the page shows `text` in a visible element. */
const shows = (text: string) =>
  `return [...document.querySelectorAll('body *')].some((e) => e.offsetParent !== null
     && e.children.length === 0 && e.textContent.includes(${JSON.stringify(text)}));`;
/** An expression: the texts of a table's body rows. */
const rowTexts = (testid: string) =>
  `[...document.querySelectorAll('[data-testid="${testid}"] tbody tr')].map((r) => r.textContent.trim())`;

describe('master screens on the desktop', () => {
  let keyring: Keyring;
  let server: StandIn;
  let app: Desktop;

  beforeAll(async () => {
    ({ keyring, server, app } = await startSignedInDesktop());
    await waitForStore(app);
  }, 600_000);

  afterAll(async () => {
    await stopSignedInDesktop({ app, server, keyring });
  });

  // The header's notices and a closing drawer's mask may cover a button: press it in the page.
  async function press(testid: string): Promise<void> {
    await app.waitFor(`return !!document.querySelector('[data-testid="${testid}"]')`, 20_000);
    await app.execute(`document.querySelector('[data-testid="${testid}"]').click()`);
  }

  // The system's report of no network and the press in one turn: a probe still retrying the
  // stopped server would otherwise turn "offline" into "outage" in between.
  async function pressOffline(testid: string): Promise<void> {
    await app.waitFor(`return !!document.querySelector('[data-testid="${testid}"]')`, 20_000);
    const state = await app.execute<string>(
      `window.dispatchEvent(new Event('offline'));
       const state = window.__TULVAR_TEST__.connection().state;
       document.querySelector('[data-testid="${testid}"]').click();
       return state;`,
    );
    expect(state).toBe('offline');
  }

  // A field the form has just drawn again (the party type re-renders it) can be found while it is
  // being replaced, which the driver reports as an error: find it again.
  async function typeInto(testid: string, text: string): Promise<void> {
    let element = '';
    for (let attempt = 1; !element; attempt++) {
      try {
        element = await app.find(`[data-testid="${testid}"]`);
      } catch (e) {
        if (attempt >= 5) throw e;
        await app.waitFor(`return !!document.querySelector('[data-testid="${testid}"]')`);
      }
    }
    await app.type(element, text);
  }

  /** Opens `page` and clicks the `action` button of the first table row holding `rowText`. */
  async function openRow(page: string, testid: string, action: string, rowText: string): Promise<void> {
    await app.open(page);
    const want = JSON.stringify(rowText);
    await app.waitFor(`return ${rowTexts(`${testid}-table`)}.some((t) => t.includes(${want}))`, 30_000);
    await app.execute(`[...document.querySelectorAll('[data-testid="${testid}-table"] tbody tr')]
      .find((r) => r.textContent.includes(${want})).querySelector('[data-testid="${action}"]').click();`);
  }

  it("exports an item's stock ledger into Downloads under the server's file name", async () => {
    const item = (await server.get('master/items?per_page=1&is_available_on_pos=1')).data.data[0];
    await app.open('/inventory/items');
    await app.waitFor(`return document.querySelectorAll('[data-testid="items-view"]').length > 0`, 30_000);
    await press('items-view');
    await app.waitFor(`return !!document.querySelector('[data-testid="item-details-export"]')`, 20_000);
    await app.waitFor(
      `return !!document.querySelector('[data-testid="item-details"]') && document.querySelector('[data-testid="item-details"]').textContent.includes(${JSON.stringify(item.name)})`,
      20_000,
    );
    await press('item-details-export');
    const saved = await app.waitFor<string>(
      `const e = [...document.querySelectorAll('body *')].find((e) => e.children.length === 0 && /^Saved to /.test(e.textContent.trim()));
       return e ? e.textContent.trim().slice('Saved to '.length) : null;`,
      20_000,
    );
    expect(saved.startsWith(join(app.folders.home, 'Downloads') + '/')).toBe(true);
    expect(saved).toMatch(/\.csv$/);
    expect(existsSync(saved)).toBe(true);
    expect(readFileSync(saved, 'utf8').split('\n')[0]).toMatch(/date/i);
  });

  it('a party saved in the drawer is read from the store once the server is stopped; offline, its ledger is empty and saving is refused', async () => {
    await app.open('/master/parties');
    await app.waitFor(`return !!document.querySelector('[data-testid="parties-add"]')`, 30_000);
    await press('parties-add');
    await app.waitFor(`return !!document.querySelector('[data-testid="party-name"]')`);
    // A vendor, which needs no price category.
    await app.execute(`[...document.querySelectorAll('[data-testid="party-drawer"] *')]
      .find((e) => e.children.length === 0 && e.textContent.trim() === 'Vendor').click()`);
    await typeInto('party-name', PARTY);
    await typeInto('party-phone', '9444455555');
    await press('party-save');
    await app.waitFor(shows('Party created successfully'), 20_000);

    // The next sync, run now rather than on the two-minute timer, brings the party to the device.
    await app.executeAsync(`const S = window.__TULVAR_TEST__.SyncEngine;
      await S.runOnce(1); await S.runOnce(1);
      if (S.progress['master/parties'].status !== 'done') throw new Error('parties did not sync');`);

    await server.stop();
    await app.waitFor(
      `return ['outage', 'offline'].includes(window.__TULVAR_TEST__.connection().state)`,
      60_000,
    );

    // Parties: the list and the details drawer answer from the store; the ledger has no source.
    await openRow('/master/parties', 'parties', 'parties-view', PARTY);
    await app.waitFor(
      `const d = document.querySelector('[data-testid="party-details"]'); return !!d && d.textContent.includes('9444455555');`,
      20_000,
    );
    await app.waitFor(
      `const t = document.querySelector('[data-testid="party-ledger"]');
       return !!t && t.querySelectorAll('tbody tr').length === 0 && !t.querySelector('.el-loading-mask:not([style*="display: none"])');`,
      20_000,
    );
    await press('party-details-edit');
    await app.waitFor(
      `const i = document.querySelector('[data-testid="party-name"]'); return !!i && i.value === ${JSON.stringify(PARTY)};`,
      20_000,
    );
    // With the server merely away a write is still tried; once the system reports no network
    // it is refused on the device.
    await pressOffline('party-save');
    await app.waitFor(shows(OFFLINE_TEXT), 20_000);

    // Items: the list pages from the store and an item opens in its drawer; saving is refused.
    await openRow('/inventory/items', 'items', 'items-view', '');
    await app.waitFor(`return !!document.querySelector('[data-testid="item-details-edit"]')`, 20_000);
    await press('item-details-edit');
    await app.waitFor(
      `const i = document.querySelector('[data-testid="item-name"]'); return !!i && i.value.length > 0;`,
      20_000,
    );
    // A new page: the system's report of no network is given again.
    await pressOffline('item-save');
    await app.waitFor(shows(OFFLINE_TEXT), 20_000);
  });
});
