// Field rules of the small master screens, kept apart from the components so they can be tested
// as plain functions.
import { z } from 'zod';

const nameRequired = (message: string) => z.object({ name: z.string().trim().min(1, message) }).passthrough();

export const taxSchema = z
  .object({
    name: z.string().trim().min(1, 'Name is required'),
    rate: z
      .number({ message: 'Rate must be between 0 and 100' })
      .min(0, 'Rate must be between 0 and 100')
      .max(100, 'Rate must be between 0 and 100'),
  })
  .passthrough();

export const unitSchema = z
  .object({
    name: z.string().trim().min(1, 'Name is required').max(255, 'Name must not exceed 255 characters'),
    symbol: z.string().max(20, 'Symbol must not exceed 20 characters'),
    uqc_code: z.string().max(10, 'NIC code must not exceed 10 characters'),
  })
  .passthrough();

export const warehouseSchema = nameRequired('Warehouse name is required');
export const priceCategorySchema = nameRequired('Price category name is required');
export const routeSchema = nameRequired('Route name is required');
export const transporterSchema = nameRequired('Transporter name is required');
export const itemCategorySchema = nameRequired('Category name is required');
export const itemCompanySchema = nameRequired('Company name is required');

export const variantAttributeSchema = z
  .object({
    name: z.string().trim().min(1, 'Attribute name is required'),
    values: z.string().refine((text) => splitValues(text).length > 0, 'At least one value is required'),
  })
  .passthrough();

/** Comma-separated values as typed: the non-empty trimmed pieces, in order. */
export function splitValues(text: string): string[] {
  return text
    .split(',')
    .map((piece) => piece.trim())
    .filter((piece) => piece !== '');
}

/** Trimmed text, or null when nothing is left. */
export function textOrNull(text: string | null | undefined): string | null {
  const t = (text ?? '').trim();
  return t === '' ? null : t;
}

export interface SystemUnit {
  name: string;
  symbol: string;
  uqc_code: string;
}

/**
 * The unit suggestions for what is typed: matches on name, symbol or code (any case), without the
 * names other units already use, sorted by name. `usedNames` holds the other units' names, so the
 * unit being edited still finds its own.
 */
export function unitSuggestions(
  units: readonly SystemUnit[],
  query: string,
  usedNames: readonly string[],
): SystemUnit[] {
  const q = query.trim().toLowerCase();
  const used = new Set(usedNames.map((n) => n.trim().toLowerCase()));
  return units
    .filter((u) => !used.has(u.name.trim().toLowerCase()))
    .filter(
      (u) =>
        q === '' ||
        u.name.toLowerCase().includes(q) ||
        u.symbol.toLowerCase().includes(q) ||
        u.uqc_code.toLowerCase().includes(q),
    )
    .sort((a, b) => a.name.localeCompare(b.name));
}

const IMAGE_TYPES = ['image/png', 'image/jpeg', 'image/webp'];
const MAX_IMAGE_BYTES = 5 * 1024 * 1024;

/** Why an image file cannot be sent (the server checks its bytes again), or null. */
export function imageFileError(file: { type: string; size: number }): string | null {
  if (!IMAGE_TYPES.includes(file.type)) return 'The image must be a PNG, JPEG or WebP file.';
  if (file.size > MAX_IMAGE_BYTES) return 'The image may not be greater than 5 MB.';
  return null;
}
