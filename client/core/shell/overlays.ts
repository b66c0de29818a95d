// Open state of the overlays the shell raises from several places (header, sidebar, keys): the
// command palette and the help drawer. Module-level, because there is one of each per page.
import { ref } from 'vue';

export const commandPaletteOpen = ref(false);
export const helpDrawerOpen = ref(false);

export function openCommandPalette(): void {
  commandPaletteOpen.value = true;
}

export function openHelpDrawer(): void {
  helpDrawerOpen.value = true;
}
