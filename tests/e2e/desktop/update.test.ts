import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { startDesktop, type Desktop } from './harness';

// This build has no update endpoint, so both update commands end in "unavailable": the quiet
// check says nothing, the interactive one shows its dialog. The flows themselves run against a
// local HTTPS server in the host's native tests.
describe('update commands', () => {
  let app: Desktop;

  beforeAll(async () => {
    app = await startDesktop();
    await app.open('/');
    await app.findByText('Tulvar ERP');
  });

  afterAll(async () => {
    await app?.stop();
  });

  it('run in the background and answer their outcome word', async () => {
    const quiet = await app.executeAsync<string>(
      `return await window.__TULVAR__.invoke('maybe_check_update', { today: '2026-03-01' });`,
    );
    expect(quiet).toBe('unavailable');
    expect(app.shownDialogs()).toEqual([]);

    const interactive = await app.executeAsync<string>(
      `return await window.__TULVAR__.invoke('check_update_now', {});`,
    );
    expect(interactive).toBe('unavailable');
    expect(app.shownDialogs()).toEqual([
      expect.objectContaining({
        title: 'Update check unavailable',
        text: "Updates aren't available for this installation.",
        kind: 'error',
      }),
    ]);

    const missing = await app.executeAsync<string>(
      `return await window.__TULVAR__.invoke('maybe_check_update', {}).catch((e) => e);`,
    );
    expect(missing).toBe('command maybe_check_update missing required key today');
  });
});
