// Sums the JUnit XML files that the suites wrote and prints the closing line of ./test.sh.
// Usage: node scripts/summarize-results.mjs DIR...
import { readFileSync, readdirSync, statSync } from 'node:fs';
import { join } from 'node:path';

function* xmlFiles(dir) {
  let names = [];
  try {
    names = readdirSync(dir);
  } catch {
    return;
  }
  for (const name of names) {
    const p = join(dir, name);
    if (statSync(p).isDirectory()) yield* xmlFiles(p);
    else if (name.endsWith('.xml')) yield p;
  }
}

let passed = 0;
let failed = 0;
let skipped = 0;
const failures = [];
for (const dir of process.argv.slice(2)) {
  for (const file of xmlFiles(dir)) {
    const xml = readFileSync(file, 'utf8');
    // Count test cases one by one: runners disagree on the attributes of their summary elements.
    for (const m of xml.matchAll(/<testcase\b([^>]*?)(\/>|>([\s\S]*?)<\/testcase>)/g)) {
      const attrs = m[1];
      const body = m[3] ?? '';
      const name = /\bname="([^"]*)"/.exec(attrs)?.[1] ?? '?';
      const suite = /\bclassname="([^"]*)"/.exec(attrs)?.[1] ?? '';
      if (/<(failure|error)\b/.test(body)) {
        failed++;
        failures.push(`${suite} ${name}`.trim());
      } else if (/<skipped\b/.test(body) || /\bstatus="notrun"/.test(attrs)) skipped++;
      else passed++;
    }
  }
}
if (failures.length) {
  console.log('Failed:');
  for (const f of failures) console.log(`  ${f}`);
}
console.log(`${passed} passed, ${failed} failed${skipped ? `, ${skipped} skipped` : ''}`);
process.exit(failed ? 1 : 0);
