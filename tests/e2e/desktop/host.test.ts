import { createServer, type Server } from 'node:http';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { setTimeout as sleep } from 'node:timers/promises';
import { startDesktop, type Desktop } from './harness';

// The real host boots the real embedded client; the page talks to the host through the bridge.
describe('desktop host', () => {
  let app: Desktop;
  let remote: Server;
  let remoteOrigin = '';

  beforeAll(async () => {
    // A page of another origin, for the frame and navigation rules.
    remote = createServer((req, res) => {
      res.setHeader('content-type', 'text/html');
      res.end(`<!doctype html><title>remote</title><p>remote page ${req.url}</p>`);
    });
    await new Promise<void>((r) => remote.listen(0, '127.0.0.1', () => r()));
    remoteOrigin = `http://127.0.0.1:${(remote.address() as { port: number }).port}`;
    app = await startDesktop();
    await app.open('/');
    await booted();
  });

  // The client has mounted and, signed out, settled on the sign-in page.
  const booted = () =>
    app.waitFor<boolean>(
      'return !!(window.__TULVAR__ && location.pathname === "/login" && document.querySelector("#app > *"))',
      15_000,
    );

  afterAll(async () => {
    await app?.stop();
    remote?.close();
  });

  it('boots the client from the embedded resources and is detected as desktop', async () => {
    await booted();
    await app.waitFor('return location.search === "?redirect=%2F"');
    expect(await app.url()).toBe('tulvar://app/login?redirect=%2F');
    expect(await app.execute<string>('return typeof window.__TULVAR__.invoke')).toBe('function');
    // A client route loaded directly still gets the application, which routes it (signed out:
    // to the sign-in page, remembering where it was going).
    await app.open('/print/bulk-preview');
    await app.waitFor('return location.search === "?redirect=%2Fprint%2Fbulk-preview"');
    expect(await app.execute<string>('return document.title')).toBe('Tulvar ERP');
  });

  it('rejects unknown commands and refused arguments with the plain message text', async () => {
    const r = await app.executeAsync<{ type: string; value: unknown }[]>(`
      const settle = (p) => p.then((v) => ({ type: 'ok', value: v }), (e) => ({ type: typeof e, value: e }));
      return Promise.all([
        settle(window.__TULVAR__.invoke('no_such_command', {})),
        settle(window.__TULVAR__.invoke('Store_Lock')),
      ]);`);
    expect(r).toEqual([
      { type: 'string', value: 'Command no_such_command not found' },
      { type: 'string', value: 'Command Store_Lock not found' },
    ]);
  });

  it('window.confirm returns a promise of the native dialog choice; alert returns at once', async () => {
    app.answerDialogs('yes', 'no');
    const r = await app.executeAsync<{
      isPromise: boolean;
      truthy: boolean;
      first: boolean;
      second: boolean;
      alert: unknown;
    }>(`
      const p = window.confirm('Delete the draft?');
      const isPromise = p instanceof Promise;
      const truthy = !!p;
      const first = await p;
      const second = await window.confirm('Really?');
      const alert = window.alert('Saved');
      return { isPromise, truthy, first, second, alert: alert === undefined ? 'undefined' : alert };`);
    expect(r).toEqual({ isPromise: true, truthy: true, first: true, second: false, alert: 'undefined' });
    await sleep(200);
    expect(app.shownDialogs().map((d) => [d.type, d.title, d.text])).toEqual([
      ['ask', 'Tulvar ERP', 'Delete the draft?'],
      ['ask', 'Tulvar ERP', 'Really?'],
      ['message', 'Tulvar ERP', 'Saved'],
    ]);
  });

  it('hands new-window links to the system opener and leaves other clicks to the page', async () => {
    await app.open('/');
    await booted();
    const before = await app.url();
    await app.execute(`
      const add = (id, href, target) => {
        const a = document.createElement('a');
        a.id = id; a.href = href; a.textContent = id; if (target) a.target = target;
        // Above the page, in view: WebDriver clicks only what it can reach.
        a.style.cssText = 'display:block;position:fixed;left:10px;z-index:99999;top:' + (10 + 30 * document.querySelectorAll('a[id]').length) + 'px';
        document.body.appendChild(a);
      };
      add('blank-https', 'https://example.test/docs?a=1', '_blank');
      add('meta-https', 'https://example.test/meta', '_blank');
      add('mail', 'mailto:accounts@example.test', '');
      add('js', 'javascript:void(window.__jsClicked = true)', '');
    `);
    await app.click(await app.find('#blank-https'));
    await app.clickWith(await app.find('#meta-https'), ['Meta']);
    await app.clickWith(await app.find('#mail'), ['Control']);
    await app.click(await app.find('#js'));
    await sleep(500);
    expect(app.openedUrls()).toEqual(['https://example.test/docs?a=1', 'mailto:accounts@example.test']);
    expect(await app.url()).toBe(before);
    expect(await app.execute('return window.__jsClicked === true')).toBe(true);
  });

  it('delivers "menu:printer-settings" from the native menu to listen handlers', async () => {
    await app.open('/');
    await booted();
    await app.execute(`
      window.__events = [];
      window.__TULVAR__.listen('menu:printer-settings', (p) => window.__events.push(p === undefined ? 'undefined' : p));`);
    // Choose "Tulvar ERP" > "Printer Settings…" with the mouse, as a user would.
    const win = (await app.x('xdotool', ['search', '--name', '^Tulvar ERP$'])).trim().split('\n')[0];
    const geometry = await app.x('xdotool', ['getwindowgeometry', '--shell', win]);
    const x = Number(/X=(\d+)/.exec(geometry)![1]);
    const y = Number(/Y=(\d+)/.exec(geometry)![1]);
    await app.x('xdotool', ['mousemove', String(x + 40), String(y + 12), 'click', '1']);
    await sleep(400);
    await app.x('xdotool', ['mousemove', String(x + 80), String(y + 62), 'click', '1']);
    const events = await app.waitFor<unknown[]>('return window.__events.length ? window.__events : null');
    expect(events).toEqual([null]);
    // The client answers the same event by opening the printer page (signed out: via sign-in).
    await app.waitFor('return location.search === "?redirect=%2Fsettings%2Fprinter"');
  });

  it('gives neither the bridge nor the key to remote documents and frames', async () => {
    await app.open('/');
    await booted();
    const framed = await app.executeAsync<{ bridge: string; forged: string }>(`
      const f = document.createElement('iframe');
      f.src = ${JSON.stringify(remoteOrigin)} + '/frame';
      document.body.appendChild(f);
      await new Promise((r) => f.addEventListener('load', r));
      return { bridge: 'cross-origin frame: ' + (() => { try { return typeof f.contentWindow.__TULVAR__; } catch (e) { return 'unreachable'; } })(), forged: 'n/a' };`);
    expect(framed.bridge).toBe('cross-origin frame: unreachable');

    await app.open(`${remoteOrigin}/page`);
    await app.findByText('remote page /page');
    const r = await app.executeAsync<{ bridge: string; forged: string }>(`
      const channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.tulvar;
      let forged = 'no channel';
      if (channel) {
        forged = await channel.postMessage(JSON.stringify({ cmd: 'store_lock', args: {}, key: '00000000000000000000000000000000' }))
          .then(() => 'accepted', (e) => e.message);
      }
      return { bridge: typeof window.__TULVAR__, forged };`);
    expect(r.bridge).toBe('undefined');
    expect(r.forged).toMatch(/^(no channel|Command call refused: invalid invoke key\.)$/);
  });

  it("keeps the invoke key and the host's channel out of the page's script world", async () => {
    await app.open('/');
    await booted();
    const r = await app.executeAsync<{
      channel: string;
      leaked: string[];
      direct: string;
      forged: string;
      answers: unknown[];
    }>(`
      // Everything the page's own built-ins are handed while the bridge makes calls.
      const seen = [];
      const text = (a) => {
        if (typeof a === 'string') return a;
        if (a instanceof CustomEvent) return String(a.detail);
        try { return originalStringify(a); } catch (e) { return ''; }
      };
      const originalStringify = JSON.stringify;
      const spy = (owner, name) => {
        const original = owner[name];
        owner[name] = function (...args) { args.forEach((a) => seen.push(text(a))); return original.apply(this, args); };
        return () => { owner[name] = original; };
      };
      const undo = [spy(JSON, 'stringify'), spy(EventTarget.prototype, 'dispatchEvent')];
      const answers = [];
      try {
        answers.push(await window.__TULVAR__.invoke('store_is_unlocked', {}));
        answers.push(await window.__TULVAR__.invoke('store_lock'));
      } finally {
        undo.forEach((u) => u());
      }
      const leaked = seen.filter((s) => /"key":"[0-9a-f]{32}"/.test(s));
      const key = leaked.length ? JSON.parse(leaked[0]).key : '';

      // Straight to the host's channel, with whatever key was seen, past the bridge object.
      const channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.tulvar;
      let direct = 'no channel';
      if (channel) {
        direct = await channel.postMessage(JSON.stringify({ cmd: 'store_is_unlocked', args: {}, key }))
          .then(() => 'accepted', (e) => e.message);
      }

      // Offering the relay an element of the page's own, as the bridge does at start.
      const mine = document.createElement('tulvar-bridge');
      let forged = 'no relay';
      mine.addEventListener('tulvar:ready', () => { forged = 'relay taken'; });
      mine.addEventListener('tulvar:reply', (e) => { forged = 'answered: ' + e.detail; });
      document.body.appendChild(mine);
      mine.dispatchEvent(new CustomEvent('tulvar:connect', { bubbles: true }));
      mine.dispatchEvent(new CustomEvent('tulvar:call', { detail: '1 {"cmd":"store_is_unlocked","args":{}}' }));
      await new Promise((done) => setTimeout(done, 300));
      mine.remove();
      return { channel: typeof channel, leaked, direct, forged, answers };`);
    expect(r).toEqual({
      channel: 'undefined',
      leaked: [],
      direct: 'no channel',
      forged: 'no relay',
      answers: [false, null],
    });
  });

  it('keeps local storage across a restart of the host', async () => {
    await app.open('/');
    await booted();
    await app.execute(`localStorage.setItem('restart-check', 'kept')`);
    app = await app.restart();
    await app.open('/');
    await booted();
    expect(await app.execute('return localStorage.getItem("restart-check")')).toBe('kept');
  });
});
