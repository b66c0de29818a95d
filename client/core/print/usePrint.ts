// Which templates a document type offers, its default format, copies and share format, all read
// from the cached print settings.
import {
  loadPrintSettings,
  type PrintConfig,
  type PrintSettings,
  type PrintTemplate,
} from './printSettingsApi';
import type { PrintSize } from './preview';

export interface PrintChoice {
  size: PrintSize;
  slug: string;
}

export const DEFAULT_COPY_LABELS = ['Original', 'Duplicate', 'Triplicate'];

export function sizeOf(template: PrintTemplate): PrintSize {
  return template.format.startsWith('pos') ? 'Thermal' : 'A4';
}

/**
 * Templates offered for a type: those in the saved enabled list, plus any added after the list
 * was saved (an id above its largest); everything when the list is empty or matches nothing.
 */
export function enabledTemplates(
  templates: PrintTemplate[],
  enabledIds: number[] | undefined,
): PrintTemplate[] {
  const ids = enabledIds ?? [];
  if (ids.length === 0) return templates;
  const newest = Math.max(...ids);
  const chosen = templates.filter((t) => ids.includes(t.id) || t.id > newest);
  return chosen.length ? chosen : templates;
}

export function copiesInfo(config: PrintConfig | undefined): { count: number; labels: string[] } | null {
  const mode = config?.copies_mode ?? 'single';
  if (mode === 'single') return null;
  const count = mode === 'triplet' ? 3 : 2;
  const labels = config?.copy_labels ?? DEFAULT_COPY_LABELS;
  return { count, labels: labels.slice(0, count) };
}

function parts(settings: PrintSettings, type: string) {
  return { setting: settings.settings?.[type], templates: settings.templates?.[type] ?? [] };
}

export function usePrint(documentType: string) {
  async function read() {
    return parts(await loadPrintSettings(), documentType);
  }

  return {
    async getEnabledTemplates(): Promise<PrintTemplate[]> {
      const { setting, templates } = await read();
      return enabledTemplates(templates, setting?.config?.enabled_template_ids);
    },
    async getDefaultFormat(): Promise<PrintChoice | null> {
      const { setting, templates } = await read();
      const t = templates.find((x) => x.id === setting?.template_id);
      return t ? { size: sizeOf(t), slug: t.slug } : null;
    },
    async resolveAutoSize(): Promise<PrintSize | null> {
      const { setting, templates } = await read();
      if ((setting?.config?.copies_mode ?? 'single') !== 'single') return null;
      const t =
        templates.find((x) => x.id === setting?.template_id) ??
        (templates.length === 1 ? templates[0] : null);
      return t ? sizeOf(t) : null;
    },
    async getCopiesInfo() {
      const { setting } = await read();
      return copiesInfo(setting?.config);
    },
    async getShareDefaultSlug(): Promise<string | null> {
      const { setting } = await read();
      return setting?.config?.share_default_template_slug || null;
    },
  };
}
