// How long ago the last sync ended, as the status badge says it.
export function syncAgeText(lastSyncedAt: string | null, now: number = Date.now()): string {
  if (lastSyncedAt === null) return 'not yet';
  const s = Math.max(0, Math.round((now - new Date(lastSyncedAt).getTime()) / 1000));
  if (s < 60) return 'just now';
  const m = Math.round(s / 60);
  if (m < 60) return `${m}m ago`;
  return `${Math.round(m / 60)}h ago`;
}
