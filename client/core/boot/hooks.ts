// Start-up steps that belong to pieces built later. Each is a no-op until its piece lands and
// replaces the body here; the root component already calls them at the right moment.
import type { Router } from 'vue-router';
import { currentTenant } from '@/core/api/credentials';
import { activateStore } from '@/core/offline/activation';
import { useReceiptPrinter } from '@/core/print/receiptPrinter';
import { useShortcutActions } from '@/core/shortcuts/store';

/** Reconnects the remembered receipt printer when silent printing is on. */
export function reconnectReceiptPrinter(): void {
  void useReceiptPrinter().reconnect();
}

/** Installs the global keyboard shortcuts (desktop only; elsewhere it does nothing). */
export function installShortcuts(router: Router): void {
  useShortcutActions().install(router);
}

/** Opens the on-device store for the signed-in user's tenant (desktop main window only). */
export function activateDeviceStore(): void {
  void activateStore(currentTenant());
}
