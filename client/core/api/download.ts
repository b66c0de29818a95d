// Files the server sends: offered as a browser download, or on the desktop written to the user's
// Downloads folder by the host.
import { computed, ref } from 'vue';
import { invoke, isDesktop } from '@/core/desktop';
import { toast } from '@/shared/notify';
import type { ApiResponse } from './client';

type Bytes = Blob | ArrayBuffer | Uint8Array | string;

/** Offers bytes to the user as a file through a temporary object URL. */
export function saveBlob(bytes: Bytes, fileName: string): void {
  const blob = bytes instanceof Blob ? bytes : new Blob([bytes as BlobPart]);
  const url = URL.createObjectURL(blob);
  const link = document.createElement('a');
  link.href = url;
  link.download = fileName;
  link.style.display = 'none';
  document.body.append(link);
  link.click();
  link.remove();
  URL.revokeObjectURL(url);
}

/** The file name of a Content-Disposition header (quoted or not, URI-decoded), or null. */
export function fileNameFrom(contentDisposition: string | null | undefined): string | null {
  const match = /(?:^|;)\s*filename\s*=\s*(?:"([^"]*)"|([^;]*))/i.exec(contentDisposition ?? '');
  if (!match) return null;
  const raw = (match[1] ?? match[2] ?? '').trim();
  if (!raw) return null;
  try {
    return decodeURIComponent(raw);
  } catch {
    return raw;
  }
}

async function toBytes(data: Bytes): Promise<Uint8Array> {
  if (data instanceof Blob) return new Uint8Array(await data.arrayBuffer());
  if (data instanceof ArrayBuffer) return new Uint8Array(data);
  if (data instanceof Uint8Array) return data;
  return new TextEncoder().encode(String(data));
}

const running = ref(0);
/** True while any export runs. */
export const exporting = computed(() => running.value > 0);

/**
 * Runs an export request and delivers its file. A 202 answer means the server mails the file
 * instead. Only a 2xx answer is saved: export requests accept 4xx answers so that 202 reaches
 * here, and a refusal must not land on disk as if it were the report.
 */
export async function triggerExport(
  request: () => Promise<ApiResponse<Bytes>>,
  fileName: string | ((answer: ApiResponse<Bytes>) => string),
): Promise<void> {
  running.value += 1;
  try {
    const answer = await request();
    if (answer.status === 202) {
      toast.info('Export Queued', 'Your export will be sent to your email shortly.', 5000);
      return;
    }
    if (answer.status < 200 || answer.status > 299) throw new Error(`Export answered ${answer.status}`);
    const name = typeof fileName === 'function' ? fileName(answer) : fileName;
    if (isDesktop()) {
      const bytes = await toBytes(answer.data);
      const path = await invoke<string>('save_download', { name, data: Array.from(bytes) });
      toast.success('Exported', `Saved to ${path}`, 4000);
    } else {
      saveBlob(answer.data, name);
    }
  } catch (failure) {
    console.warn('Export failed:', failure);
    toast.error('Export Failed', 'Could not export. Please try again.', 3000);
  } finally {
    running.value -= 1;
  }
}
