// Build step: writes "sw.js" from sw.template.js with the list of every emitted asset and every
// public file, and a version derived from their contents, so each build replaces the old cache.
import { createHash } from 'node:crypto';
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { join, relative, sep } from 'node:path';
import type { Plugin, ResolvedConfig } from 'vite';

const TEMPLATE = new URL('./sw.template.js', import.meta.url);

function listFiles(dir: string): string[] {
  let out: string[] = [];
  let names: string[];
  try {
    names = readdirSync(dir);
  } catch {
    return out;
  }
  for (const name of names) {
    const full = join(dir, name);
    if (statSync(full).isDirectory()) out = out.concat(listFiles(full));
    else out.push(full);
  }
  return out;
}

export function serviceWorkerPlugin(): Plugin {
  let config: ResolvedConfig;
  return {
    name: 'tulvar-service-worker',
    apply: 'build',
    configResolved(resolved) {
      config = resolved;
    },
    generateBundle(_options, bundle) {
      const hash = createHash('sha256');
      const urls = new Set<string>(['/index.html']);
      for (const [fileName, item] of Object.entries(bundle)) {
        if (fileName.endsWith('.map')) continue;
        urls.add(`/${fileName}`);
        hash.update(fileName);
        hash.update(item.type === 'chunk' ? item.code : item.source);
      }
      const publicDir = config.publicDir;
      for (const file of publicDir ? listFiles(publicDir) : []) {
        const url = `/${relative(publicDir, file).split(sep).join('/')}`;
        if (url === '/sw.js') continue;
        urls.add(url);
        hash.update(url);
        hash.update(readFileSync(file));
      }
      const list = [...urls].sort();
      const source = readFileSync(TEMPLATE, 'utf8')
        .replace('__SW_VERSION__', hash.digest('hex').slice(0, 16))
        .replace('__SW_PRECACHE__', JSON.stringify(list, null, 2))
        .replace('/* eslint-disable no-undef */\n', '');
      this.emitFile({ type: 'asset', fileName: 'sw.js', source });
    },
  };
}
