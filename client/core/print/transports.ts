// The three ways to reach a receipt printer: the desktop host's printer queue, a USB device
// (WebUSB) or a serial port (Web Serial). Each connects, finds its device again, writes, closes.
import { invoke, isDesktop } from '@/core/desktop';

export type PrinterKind = 'native' | 'usb' | 'serial';

export interface PrinterDescriptor {
  kind: PrinterKind;
  label: string;
  systemName?: string;
  usbVendorId?: number;
  usbProductId?: number;
  serialNumber?: string;
}

export interface NativePrinter {
  name: string;
  isDefault: boolean;
}

export interface Transport {
  connect(): Promise<PrinterDescriptor>;
  reconnect(saved: PrinterDescriptor): Promise<boolean>;
  write(bytes: Uint8Array): Promise<void>;
  close(): Promise<void>;
}

export const NO_PRINTER_INSTALLED =
  'No printer is installed on this computer. Add your receipt printer in the system settings, then try again.';
export const NATIVE_BRIDGE_MISSING = 'The native printing bridge is unavailable.';

const hex4 = (n: number | undefined) => (n ?? 0).toString(16).padStart(4, '0');

// ---- native ----

export function listNativePrinters(): Promise<NativePrinter[]> {
  return invoke<NativePrinter[]>('printer_list');
}

export class NativeTransport implements Transport {
  private name: string | null = null;
  constructor(private readonly wanted?: string) {}

  async connect(): Promise<PrinterDescriptor> {
    if (!isDesktop()) throw new Error(NATIVE_BRIDGE_MISSING);
    let name = this.wanted;
    if (!name) {
      const list = await listNativePrinters();
      if (!list.length) throw new Error(NO_PRINTER_INSTALLED);
      name = (list.find((p) => p.isDefault) ?? list[0]).name;
    }
    this.name = name;
    return { kind: 'native', systemName: name, label: name };
  }

  async reconnect(saved: PrinterDescriptor): Promise<boolean> {
    if (!isDesktop() || !saved.systemName) return false;
    const list = await listNativePrinters();
    if (!list.some((p) => p.name === saved.systemName)) return false;
    this.name = saved.systemName;
    return true;
  }

  async write(bytes: Uint8Array): Promise<void> {
    if (!this.name) throw new Error('No printer connected');
    await invoke('printer_print_raw', { printer: this.name, data: Array.from(bytes) });
  }

  async close(): Promise<void> {}
}

// ---- WebUSB (only the parts used here) ----

interface UsbEndpoint {
  endpointNumber: number;
  direction: 'in' | 'out';
  type: 'bulk' | 'interrupt' | 'isochronous';
}
interface UsbAlternate {
  alternateSetting: number;
  endpoints: UsbEndpoint[];
}
interface UsbInterface {
  interfaceNumber: number;
  alternates: UsbAlternate[];
}
interface UsbDevice {
  vendorId: number;
  productId: number;
  serialNumber?: string;
  productName?: string;
  opened: boolean;
  configuration: { interfaces: UsbInterface[] } | null;
  open(): Promise<void>;
  close(): Promise<void>;
  selectConfiguration(n: number): Promise<void>;
  claimInterface(n: number): Promise<void>;
  releaseInterface(n: number): Promise<void>;
  selectAlternateInterface(i: number, a: number): Promise<void>;
  transferOut(endpoint: number, data: BufferSource): Promise<unknown>;
}
interface Usb {
  requestDevice(options: { filters: unknown[] }): Promise<UsbDevice>;
  getDevices(): Promise<UsbDevice[]>;
}

function usb(): Usb | undefined {
  return (navigator as unknown as { usb?: Usb }).usb;
}

export function usbAvailable(): boolean {
  return typeof navigator !== 'undefined' && !!usb();
}

export class UsbTransport implements Transport {
  private device: UsbDevice | null = null;
  private claimed: { iface: number; endpoint: number } | null = null;

  async connect(): Promise<PrinterDescriptor> {
    const device = await usb()!.requestDevice({ filters: [] });
    this.device = device;
    await this.claim();
    return {
      kind: 'usb',
      label: device.productName || `USB ${hex4(device.vendorId)}:${hex4(device.productId)}`,
      usbVendorId: device.vendorId,
      usbProductId: device.productId,
      serialNumber: device.serialNumber,
    };
  }

  async reconnect(saved: PrinterDescriptor): Promise<boolean> {
    const found = (await usb()!.getDevices()).find(
      (d) =>
        d.vendorId === saved.usbVendorId &&
        d.productId === saved.usbProductId &&
        (!saved.serialNumber || d.serialNumber === saved.serialNumber),
    );
    this.device = found ?? null;
    return !!found;
  }

  private async claim(): Promise<void> {
    const d = this.device!;
    if (!d.opened) await d.open();
    if (!d.configuration) await d.selectConfiguration(1);
    for (const iface of d.configuration?.interfaces ?? []) {
      for (const alt of iface.alternates) {
        const out = alt.endpoints.find((e) => e.direction === 'out' && e.type === 'bulk');
        if (!out) continue;
        await d.claimInterface(iface.interfaceNumber);
        if (alt.alternateSetting !== 0)
          await d.selectAlternateInterface(iface.interfaceNumber, alt.alternateSetting);
        this.claimed = { iface: iface.interfaceNumber, endpoint: out.endpointNumber };
        return;
      }
    }
    throw new Error('This USB device has no printable (bulk OUT) endpoint.');
  }

  async write(bytes: Uint8Array): Promise<void> {
    if (!this.device) throw new Error('No USB printer connected');
    if (!this.claimed) await this.claim();
    await this.device.transferOut(this.claimed!.endpoint, bytes as BufferSource);
  }

  async close(): Promise<void> {
    try {
      if (this.claimed) await this.device?.releaseInterface(this.claimed.iface);
      await this.device?.close();
    } catch {
      // the device may already be gone
    }
    this.claimed = null;
    this.device = null;
  }
}

// ---- Web Serial ----

interface SerialPortLike {
  readable: unknown;
  writable: WritableStream<Uint8Array> | null;
  getInfo(): { usbVendorId?: number; usbProductId?: number };
  open(options: { baudRate: number }): Promise<void>;
  close(): Promise<void>;
}
interface Serial {
  requestPort(): Promise<SerialPortLike>;
  getPorts(): Promise<SerialPortLike[]>;
}

function serial(): Serial | undefined {
  return (navigator as unknown as { serial?: Serial }).serial;
}

export function serialAvailable(): boolean {
  return typeof navigator !== 'undefined' && !!serial();
}

export class SerialTransport implements Transport {
  private port: SerialPortLike | null = null;
  constructor(private readonly baudRate: number) {}

  async connect(): Promise<PrinterDescriptor> {
    const port = await serial()!.requestPort();
    await port.open({ baudRate: this.baudRate });
    this.port = port;
    const info = port.getInfo();
    return {
      kind: 'serial',
      label:
        info.usbVendorId !== undefined
          ? `Serial ${hex4(info.usbVendorId)}:${hex4(info.usbProductId)}`
          : 'Serial port',
      usbVendorId: info.usbVendorId,
      usbProductId: info.usbProductId,
    };
  }

  async reconnect(saved: PrinterDescriptor): Promise<boolean> {
    const found = (await serial()!.getPorts()).find((p) => {
      const info = p.getInfo();
      return info.usbVendorId === saved.usbVendorId && info.usbProductId === saved.usbProductId;
    });
    this.port = found ?? null;
    return !!found;
  }

  async write(bytes: Uint8Array): Promise<void> {
    if (!this.port) throw new Error('No printer connected');
    if (!this.port.writable) await this.port.open({ baudRate: this.baudRate });
    const writer = this.port.writable!.getWriter();
    try {
      await writer.write(bytes);
    } finally {
      writer.releaseLock();
    }
  }

  async close(): Promise<void> {
    try {
      await this.port?.close();
    } catch {
      // already closed
    }
    this.port = null;
  }
}
