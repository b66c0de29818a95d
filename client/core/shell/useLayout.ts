// Sidebar state of the shell: open or collapsed to the icon rail, the user's stored preference,
// full-page routes and narrow windows. One instance per shell mount.
import { computed, onBeforeUnmount, onMounted, ref, watch } from 'vue';
import { useRoute } from 'vue-router';

export const SIDEBAR_PREF_KEY = 'sidebar.userOpen';
/** At this width and below the sidebar collapses on navigation. */
export const NARROW_MAX = 1024;

function readPreference(): boolean {
  try {
    return localStorage.getItem(SIDEBAR_PREF_KEY) !== '0';
  } catch {
    return true;
  }
}

function writePreference(open: boolean): void {
  try {
    localStorage.setItem(SIDEBAR_PREF_KEY, open ? '1' : '0');
  } catch {
    // the preference only lasts this page life
  }
}

export function useLayout() {
  const route = useRoute();
  const width = ref(window.innerWidth);
  const narrow = computed(() => width.value <= NARROW_MAX);
  const open = ref(!narrow.value && !route.meta.fullPage && readPreference());
  // Below 1024 px an open sidebar lies over the page instead of pushing it aside.
  const overlay = computed(() => open.value && width.value < NARROW_MAX);

  function onResize(): void {
    width.value = window.innerWidth;
  }

  watch(
    () => route.fullPath,
    () => {
      if (narrow.value || route.meta.fullPage) open.value = false;
      else open.value = readPreference();
    },
  );

  function toggle(): void {
    open.value = !open.value;
    writePreference(open.value);
  }

  function expand(): void {
    open.value = true;
  }

  function close(): void {
    open.value = false;
  }

  onMounted(() => window.addEventListener('resize', onResize));
  onBeforeUnmount(() => window.removeEventListener('resize', onResize));

  return { open, narrow, overlay, toggle, expand, close };
}

export type Layout = ReturnType<typeof useLayout>;
