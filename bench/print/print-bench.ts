// Printing figures against the stand-in server on loopback.
//   npx vite-node bench/print/print-bench.ts
// 1. Bulk render of 100 sales invoices to one combined PDF (wall time of the request), beside the
//    same render as HTML only, which shows what the PDF engine adds.
// 2. One invoice from the request for its print HTML to a painted preview frame in Chromium:
//    fetch, frame document written, load, two animation frames.
// Needs build/bin/tulvar-server and client/dist (or TULVAR_SERVER_BINARY / TULVAR_CLIENT_DIST).
import { launchBrowser, startServer } from '../../tests/e2e/browser/harness';

const RUNS = 5;
const PASSWORD = 'bench-print-pass-1';
const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const range = (xs: number[]) => `min ${Math.min(...xs).toFixed(0)}, max ${Math.max(...xs).toFixed(0)}`;

async function main(): Promise<void> {
  const server = await startServer(['--demo-password', PASSWORD]);
  const browser = await launchBrowser();
  try {
    const login = await fetch(`${server.url}/api/login`, {
      method: 'POST',
      headers: { 'content-type': 'application/json' },
      body: JSON.stringify({ email: 'owner@demo.test', password: PASSWORD }),
    });
    const { data } = (await login.json()) as {
      data: { token: string; refresh_token: string; user: unknown };
    };
    const headers = {
      Authorization: `Bearer ${data.token}`,
      'content-type': 'application/json',
      Accept: 'application/json',
    };
    const found = await (
      await fetch(`${server.url}/api/print/bulk/search`, {
        method: 'POST',
        headers,
        body: JSON.stringify({ types: ['invoice'] }),
      })
    ).json();
    const refs = (found.data.documents as { type: string; id: number }[]).slice(0, 100);
    if (refs.length < 100) throw new Error(`only ${refs.length} invoices in the demo data`);

    const render = async (output: 'pdf' | 'html') => {
      const t0 = performance.now();
      const res = await fetch(`${server.url}/api/print/bulk/render`, {
        method: 'POST',
        headers,
        body: JSON.stringify({
          documents: refs,
          mode: 'combined',
          output,
          size: 'A4',
          slug: null,
          format: 'A4',
          margin_v: 12,
          margin_h: 8,
        }),
      });
      const body = Buffer.from(await res.arrayBuffer());
      if (res.status !== 200) throw new Error(`render answered ${res.status}: ${body.toString()}`);
      return { ms: performance.now() - t0, bytes: body.length };
    };
    await render('html'); // warm the page cache
    const html: number[] = [];
    const pdf: number[] = [];
    let pdfBytes = 0;
    for (let i = 0; i < RUNS; i++) {
      html.push((await render('html')).ms);
      const p = await render('pdf');
      pdf.push(p.ms);
      pdfBytes = p.bytes;
    }
    console.log(
      `bulk 100 invoices → combined PDF: median ${median(pdf).toFixed(0)} ms (${range(pdf)}), ${(pdfBytes / 1024).toFixed(0)} KiB`,
    );
    console.log(`bulk 100 invoices → HTML only:    median ${median(html).toFixed(0)} ms (${range(html)})`);

    const context = await browser.newContext();
    const page = await context.newPage();
    await page.goto(`${server.url}/login`);
    const id = refs[0].id;
    const preview: number[] = [];
    for (let i = 0; i < RUNS * 2; i++) {
      preview.push(
        await page.evaluate(
          async ({ url, token }) => {
            const t0 = performance.now();
            const res = await fetch(url, {
              headers: { Authorization: `Bearer ${token}`, Accept: 'application/json' },
            });
            const html = (await res.json()).data.html as string;
            const frame = document.createElement('iframe');
            frame.style.cssText = 'width:794px;height:900px;border:0';
            const loaded = new Promise((r) => frame.addEventListener('load', r, { once: true }));
            frame.srcdoc = html;
            document.body.append(frame);
            await loaded;
            await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
            const ms = performance.now() - t0;
            frame.remove();
            return ms;
          },
          { url: `${server.url}/api/sales/invoices/${id}/print?size=A4`, token: data.token },
        ),
      );
    }
    console.log(
      `one invoice, print HTML request → painted frame: median ${median(preview).toFixed(0)} ms (${range(preview)})`,
    );
  } finally {
    await browser.close();
    await server.stop();
  }
}

await main();
