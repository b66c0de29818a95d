// Bridge round trips and host start-up, measured in the real host under Xvfb.
//   npx vite-node bench/bridge/bridge-bench.ts
// Needs build/bin/tulvar-desktop-bench (scripts/build.sh builds it with the benchmarks).
import { spawn } from 'node:child_process';
import { join } from 'node:path';
import { ROOT, makeFolders, startDesktop, startXvfb } from '../../tests/e2e/desktop/harness';

const BENCH_BINARY = join(ROOT, 'build/bin/tulvar-desktop-bench');
process.env.TULVAR_DESKTOP_BINARY = BENCH_BINARY;

interface Stats {
  median: number;
  p99: number;
  mean: number;
}

const fmt = (s: Stats) =>
  `median ${s.median.toFixed(3)} ms, p99 ${s.p99.toFixed(3)} ms, mean ${s.mean.toFixed(3)} ms`;

async function roundTrips(): Promise<void> {
  const app = await startDesktop();
  try {
    await app.open('/');
    // The sign-in screen is the first page a fresh profile shows; the bridge is ready with it.
    await app.waitFor(
      'return document.querySelector("[data-testid=auth-title]") && window.__TULVAR__',
      30_000,
    );
    await app.setScriptTimeout(900_000);
    // Both loops run in the page, interleaved in blocks so that machine noise hits both alike.
    // The page clock is coarse (whole milliseconds), so calls are timed in batches of 20: the
    // median and p99 are of the per-call time within a batch.
    const result = await app.executeAsync<Record<string, Stats>>(`
      const stats = (t) => { const s = [...t].sort((a, b) => a - b);
        return { median: s[Math.floor(s.length / 2)], p99: s[Math.floor(s.length * 0.99)], mean: t.reduce((a, b) => a + b, 0) / t.length }; };
      const raw = window.webkit.messageHandlers.rawEcho;
      const bridge = window.__TULVAR__;
      const key = 'not-checked';
      const time = async (fn, n, batch, into) => {
        for (let i = 0; i < n; i += batch) {
          const s = performance.now();
          for (let j = 0; j < batch; j++) await fn();
          into.push((performance.now() - s) / batch);
        }
      };
      const small = { ours: [], raw: [] };
      for (let block = 0; block < 20; block++) {
        await time(() => bridge.invoke('bench_echo', { data: block }), 500, 20, small.ours);
        await time(() => raw.postMessage(JSON.stringify({ cmd: 'bench_echo', args: { data: block }, key })), 500, 20, small.raw);
      }
      const data = Array.from({ length: 500 * 1024 }, (_, i) => i & 255);
      const large = { ours: [], raw: [] };
      for (let block = 0; block < 10; block++) {
        await time(() => bridge.invoke('bench_sink', { data }), 20, 1, large.ours);
        await time(() => raw.postMessage(JSON.stringify({ cmd: 'bench_sink', args: { data }, key })), 20, 1, large.raw);
      }
      return { smallOurs: stats(small.ours), smallRaw: stats(small.raw), largeOurs: stats(large.ours), largeRaw: stats(large.raw) };`);
    console.log(`trivial call x10000      ours: ${fmt(result.smallOurs)}`);
    console.log(`trivial raw echo x10000  raw:  ${fmt(result.smallRaw)}`);
    console.log(
      `  ratio of medians ours/raw: ${(result.smallOurs.median / result.smallRaw.median).toFixed(2)}`,
    );
    console.log(`500 KB argument x200     ours: ${fmt(result.largeOurs)}`);
    console.log(`500 KB raw echo x200     raw:  ${fmt(result.largeRaw)}`);
    console.log(
      `  ratio of medians ours/raw: ${(result.largeOurs.median / result.largeRaw.median).toFixed(2)}`,
    );
  } finally {
    await app.stop();
  }
}

async function startToPaint(runs: number): Promise<void> {
  const { display, proc } = await startXvfb();
  const times: number[] = [];
  try {
    for (let i = 0; i < runs; i++) {
      const f = makeFolders();
      const started = process.hrtime.bigint();
      const host = spawn(BENCH_BINARY, [], {
        env: {
          ...process.env,
          DISPLAY: display,
          NO_AT_BRIDGE: '1',
          HOME: f.home,
          XDG_DATA_HOME: f.data,
          XDG_CACHE_HOME: f.cache,
          XDG_CONFIG_HOME: f.config,
        },
        stdio: ['ignore', 'pipe', 'ignore'],
      });
      await new Promise<void>((res, rej) => {
        const timer = setTimeout(() => rej(new Error('no paint within 30 s')), 30_000);
        host.stdout!.on('data', (c: Buffer) => {
          if (c.toString().includes('painted')) {
            clearTimeout(timer);
            times.push(Number(process.hrtime.bigint() - started) / 1e6);
            res();
          }
        });
      });
      host.kill('SIGTERM');
      await new Promise((r) => host.once('exit', r));
    }
  } finally {
    proc.kill('SIGTERM');
  }
  const sorted = [...times].sort((a, b) => a - b);
  console.log(
    `start to first paint, ${runs} starts: median ${sorted[Math.floor(runs / 2)].toFixed(0)} ms (min ${sorted[0].toFixed(0)}, max ${sorted[runs - 1].toFixed(0)})`,
  );
}

await roundTrips();
await startToPaint(10);
