// Start-up steps that belong to pieces built later. Each is a no-op until its piece lands and
// replaces the body here; the root component already calls them at the right moment.

/** Reconnects the remembered receipt printer when silent printing is on. */
export function reconnectReceiptPrinter(): void {}

/** Installs the global keyboard shortcuts (the caller only does so on the desktop). */
export function installShortcuts(): void {}

/** Opens the on-device store for the signed-in user's tenant. */
export function activateDeviceStore(): void {}
