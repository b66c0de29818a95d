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

// The create-party drawer mounted by the root component; the F6 shortcut and the point of sale open it.
export const partyDrawerOpen = ref(false);

export function openPartyDrawer(): void {
  partyDrawerOpen.value = true;
}
