// Open state of the overlays the shell raises from several places (header, sidebar, keys): the
// command palette and the help drawer. Module-level, because there is one of each per page.
import { ref, shallowRef } from 'vue';

export const commandPaletteOpen = ref(false);
export const helpDrawerOpen = ref(false);

export function openCommandPalette(): void {
  commandPaletteOpen.value = true;
}

export function openHelpDrawer(): void {
  helpDrawerOpen.value = true;
}

// The party drawer mounted by the root component: "Add Party" and "Edit" on the parties list, the
// details drawer, the point of sale's "Create customer" and the F6 shortcut open it.
export interface PartyDrawerRequest {
  mode: 'create' | 'edit';
  id?: number | string | null;
  /** A new party's name to start from (the text the cashier typed). */
  initialName?: string;
  /** Receives the created party after a create, nothing after an update. */
  onSuccess?: (party?: Record<string, unknown>) => void;
}

export const partyDrawerOpen = ref(false);
export const partyDrawerRequest = shallowRef<PartyDrawerRequest>({ mode: 'create' });

export function openPartyDrawer(request: PartyDrawerRequest = { mode: 'create' }): void {
  partyDrawerRequest.value = { ...request };
  partyDrawerOpen.value = true;
}

// The item drawer mounted by the root component: the items list, the details drawer and the
// document editors (creating an item on the fly) open it.
export interface ItemDrawerRequest {
  id?: number | string | null;
  /** A new item's name to start from (the text typed in the picker). */
  initialName?: string;
  /** A new item starts with a row for this warehouse. */
  initialWarehouseId?: number | null;
  /** Receives the saved item's id and name. */
  onSuccess?: (item: { id: number | string; name: string }) => void;
}

export const itemDrawerOpen = ref(false);
export const itemDrawerRequest = shallowRef<ItemDrawerRequest>({});

export function openItemDrawer(request: ItemDrawerRequest = {}): void {
  itemDrawerRequest.value = { ...request };
  itemDrawerOpen.value = true;
}
