// The receipt printer of this device: which one is remembered, whether receipts print silently,
// the roll width, and sending raw bytes to it.
import { defineStore } from 'pinia';
import { isDesktop } from '@/core/desktop';
import {
  NativeTransport,
  SerialTransport,
  UsbTransport,
  listNativePrinters,
  serialAvailable,
  usbAvailable,
  type NativePrinter,
  type PrinterDescriptor,
  type PrinterKind,
  type Transport,
} from './transports';

export const SILENT_KEY = 'pos_print_silent';
export const DEVICE_KEY = 'pos_printer_device';
export const PAPER_KEY = 'pos_paper_width';
export const BAUD_KEY = 'pos_printer_baud';

export type PaperWidth = '80' | '58';
export type PrinterStatus = 'idle' | 'connecting' | 'ready' | 'printing' | 'error';

export const DRIVER_CONFLICT =
  'Windows is holding this USB printer through its print driver, so direct USB printing is blocked. Switch the printer to COM/serial mode and use "Connect serial/COM", or just print with the normal dialog — receipts still print fine.';
export const NATIVE_ONLY_DESKTOP = 'Native printing is only available in the desktop app.';

/** Characters per receipt line for a roll width. */
export function widthChars(paper: string): number {
  return paper === '58' ? 32 : 48;
}

/** The text shown for a failed connection or write. */
export function connectionMessage(error: unknown): string {
  const text = error instanceof Error ? error.message : typeof error === 'string' ? error : '';
  if (/claim|access|in use|busy/i.test(text)) return DRIVER_CONFLICT;
  return text || 'Could not connect to the printer.';
}

function cancelledChooser(error: unknown): boolean {
  const name = (error as { name?: string } | null)?.name;
  const text = error instanceof Error ? error.message : String(error ?? '');
  return name === 'NotFoundError' || /no port selected|no device selected/i.test(text);
}

function storedDescriptor(): PrinterDescriptor | null {
  try {
    const d = JSON.parse(localStorage.getItem(DEVICE_KEY) ?? 'null');
    return d && typeof d === 'object' && typeof d.kind === 'string' ? (d as PrinterDescriptor) : null;
  } catch {
    return null;
  }
}

function baudRate(): number {
  const n = Number(localStorage.getItem(BAUD_KEY));
  return Number.isFinite(n) && n > 0 ? n : 9600;
}

function transportFor(kind: PrinterKind, nativeName?: string): Transport {
  if (kind === 'native') return new NativeTransport(nativeName);
  if (kind === 'usb') return new UsbTransport();
  return new SerialTransport(baudRate());
}

function supported(kind: PrinterKind): boolean {
  if (kind === 'native') return isDesktop();
  return kind === 'usb' ? usbAvailable() : serialAvailable();
}

// The transport holds live device handles; it stays outside the store's reactive state.
let transport: Transport | null = null;

export const useReceiptPrinter = defineStore('receiptPrinter', {
  state: () => ({
    silentEnabled: localStorage.getItem(SILENT_KEY) === '1',
    status: 'idle' as PrinterStatus,
    lastError: null as string | null,
    deviceLabel: '',
    paperWidth: (localStorage.getItem(PAPER_KEY) === '58' ? '58' : '80') as PaperWidth,
    nativePrinters: [] as NativePrinter[],
  }),
  getters: {
    isConnected: (s) => s.deviceLabel !== '',
    widthChars: (s) => widthChars(s.paperWidth),
    nativeSupported: () => isDesktop(),
    usbSupported: () => usbAvailable(),
    serialSupported: () => serialAvailable(),
    isSupported: () => isDesktop() || usbAvailable() || serialAvailable(),
  },
  actions: {
    /** At start: find the remembered printer again, only when silent printing is on. */
    async reconnect(): Promise<void> {
      const saved = storedDescriptor();
      if (!this.silentEnabled || !saved || !supported(saved.kind)) return;
      try {
        const t = transportFor(saved.kind, saved.systemName);
        if (await t.reconnect(saved)) {
          transport = t;
          this.deviceLabel = saved.label;
          this.status = 'ready';
        }
      } catch {
        // a printer that is not there now is simply not connected
      }
    },

    async connect(kind: 'usb' | 'serial'): Promise<boolean> {
      if (!supported(kind)) {
        this.lastError =
          kind === 'usb'
            ? 'WebUSB is not available. Use the latest Chrome or Edge.'
            : 'Web Serial is not available. Use the latest Chrome or Edge.';
        this.status = 'error';
        return false;
      }
      return this.attach(transportFor(kind), true);
    },

    async connectNative(name?: string): Promise<boolean> {
      if (!isDesktop()) {
        this.lastError = NATIVE_ONLY_DESKTOP;
        this.status = 'error';
        return false;
      }
      return this.attach(transportFor('native', name), false);
    },

    async attach(t: Transport, quietCancel: boolean): Promise<boolean> {
      const wasConnected = this.isConnected;
      this.status = 'connecting';
      this.lastError = null;
      try {
        const descriptor = await t.connect();
        if (transport && transport !== t) await transport.close();
        transport = t;
        localStorage.setItem(DEVICE_KEY, JSON.stringify(descriptor));
        this.deviceLabel = descriptor.label;
        this.setSilent(true);
        this.status = 'ready';
        return true;
      } catch (error) {
        if (!(quietCancel && cancelledChooser(error))) this.lastError = connectionMessage(error);
        this.status = wasConnected ? 'ready' : 'idle';
        return false;
      }
    },

    async refreshNativePrinters(): Promise<void> {
      if (!isDesktop()) return;
      try {
        this.nativePrinters = await listNativePrinters();
      } catch {
        this.nativePrinters = [];
      }
    },

    async disconnect(): Promise<void> {
      await transport?.close();
      transport = null;
      this.deviceLabel = '';
      localStorage.removeItem(DEVICE_KEY);
      this.setSilent(false);
      this.status = 'idle';
    },

    setSilent(on: boolean): void {
      this.silentEnabled = on;
      localStorage.setItem(SILENT_KEY, on ? '1' : '0');
    },

    setPaperWidth(width: PaperWidth): void {
      this.paperWidth = width;
      localStorage.setItem(PAPER_KEY, width);
    },

    async printBytes(bytes: Uint8Array): Promise<void> {
      if (!transport) throw new Error('No printer connected');
      this.status = 'printing';
      try {
        await transport.write(bytes);
        this.status = 'ready';
      } catch (error) {
        this.status = 'error';
        this.lastError = connectionMessage(error);
        throw error;
      }
    },
  },
});
