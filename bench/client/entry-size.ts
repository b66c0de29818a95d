// Gzip size of the JavaScript a first visit loads before any screen: the entry chunk(s) that
// index.html names and their static imports (modulepreload links), never the lazy screens.
//   npx vite-node bench/client/entry-size.ts [dist folder, default client/dist]
import { readFileSync, readdirSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { gzipSync } from 'node:zlib';

const TARGET_KB = 250;
const dist = resolve(process.argv[2] ?? join(import.meta.dirname, '../../client/dist'));
const html = readFileSync(join(dist, 'index.html'), 'utf8');
const entry = [
  ...html.matchAll(/<(?:script[^>]+src|link[^>]+rel="modulepreload"[^>]+href)="([^"]+\.js)"/g),
].map((m) => m[1]);

const gz = (file: string) => gzipSync(readFileSync(join(dist, file)), { level: 9 }).length;
let total = 0;
for (const file of entry) {
  const size = gz(file);
  total += size;
  console.log(`${(size / 1024).toFixed(1).padStart(8)} KB  ${file}`);
}
const all = readdirSync(join(dist, 'assets')).filter((f) => f.endsWith('.js'));
const lazy = all.reduce((sum, f) => (entry.includes(`/assets/${f}`) ? sum : sum + gz(`assets/${f}`)), 0);
console.log(
  `entry JavaScript (gzip): ${(total / 1024).toFixed(1)} KB in ${entry.length} file(s); target ≤ ${TARGET_KB} KB`,
);
console.log(`loaded on demand: ${(lazy / 1024).toFixed(1)} KB in ${all.length - entry.length} chunk(s)`);
