import { computed, type ComputedRef } from 'vue';
import { useRoute, useRouter } from 'vue-router';

/** A tab of a settings screen, shown to holders of its permission (the owner holds every one). */
export interface SettingsTab {
  key: string;
  label: string;
  permission: string;
}

/**
 * The tab a settings screen opens on: the one the address names (through its aliases) when it is
 * visible, else the first visible tab, else the fallback.
 */
export function activeTabKey(
  visible: readonly SettingsTab[],
  query: unknown,
  aliases: Record<string, string>,
  fallback: string,
): string {
  const named = typeof query === 'string' ? (aliases[query] ?? query) : null;
  if (named !== null && visible.some((t) => t.key === named)) return named;
  return visible[0]?.key ?? fallback;
}

/** The tabs the user may see and the active one, kept in the address's `tab` (other keys kept). */
export function useSettingsTabs(
  tabs: readonly SettingsTab[],
  can: (permission: string) => boolean,
  aliases: Record<string, string>,
  fallback: string,
): { visible: ComputedRef<SettingsTab[]>; active: ComputedRef<string>; choose: (key: string) => void } {
  const route = useRoute();
  const router = useRouter();
  const visible = computed(() => tabs.filter((t) => can(t.permission)));
  const active = computed(() => activeTabKey(visible.value, route.query.tab, aliases, fallback));
  function choose(key: string): void {
    if (key !== route.query.tab) void router.replace({ query: { ...route.query, tab: key } });
  }
  return { visible, active, choose };
}
