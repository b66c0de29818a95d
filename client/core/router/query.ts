// Query strings written with encodeURIComponent, so a path inside a query value travels as
// "%2F…" (e.g. /login?redirect=%2Fpos) and reads back unchanged with the router's own parser.
import type { LocationQueryRaw } from 'vue-router';

export function stringifyQuery(query: LocationQueryRaw | undefined): string {
  const parts: string[] = [];
  for (const [key, value] of Object.entries(query ?? {})) {
    if (value === undefined) continue;
    const name = encodeURIComponent(key);
    for (const v of Array.isArray(value) ? value : [value]) {
      if (v === undefined) continue;
      parts.push(v === null ? name : `${name}=${encodeURIComponent(String(v))}`);
    }
  }
  return parts.join('&');
}
