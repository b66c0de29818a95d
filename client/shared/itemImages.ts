// The item form's images: saved ones and files staged until the item is saved, at most eight in
// all, with the POS and store ("primary") flags each on one image only.
export const MAX_IMAGES = 8;

export interface ImageTile {
  /** Saved images: the server's id; staged files: none until uploaded. */
  id: number | null;
  url: string;
  file: File | null;
  is_pos_image: boolean;
  is_primary: boolean;
}

export type ImageFlag = 'is_pos_image' | 'is_primary';

/** The first image takes a flag no image has. */
function settleFlags(tiles: ImageTile[]): void {
  for (const flag of ['is_pos_image', 'is_primary'] as const) {
    if (tiles.length && !tiles.some((t) => t[flag])) tiles[0][flag] = true;
  }
}

/** Saved images as the server answers them. */
export function tilesOfItem(images: unknown): ImageTile[] {
  if (!Array.isArray(images)) return [];
  return images.map((raw) => {
    const im = (raw ?? {}) as Record<string, unknown>;
    const urls = (im.urls ?? {}) as Record<string, unknown>;
    const path = String(urls.md ?? im.image_path ?? '');
    return {
      id: Number(im.id),
      url: /^(https?:|blob:|data:|\/)/.test(path) ? path : `/storage/${path}`,
      file: null,
      is_pos_image: im.is_pos_image === true,
      is_primary: im.is_primary === true,
    };
  });
}

/**
 * Stages picked or dropped files (image types only) after the images there are, as many as fit;
 * answers how many were left out for the limit.
 */
export function stageFiles(
  tiles: ImageTile[],
  files: readonly File[],
  urlOf: (f: File) => string,
): { tiles: ImageTile[]; dropped: number } {
  const images = files.filter((f) => f.type.startsWith('image/'));
  const room = Math.max(0, MAX_IMAGES - tiles.length);
  const next = [
    ...tiles,
    ...images.slice(0, room).map((file) => ({
      id: null,
      url: urlOf(file),
      file,
      is_pos_image: false,
      is_primary: false,
    })),
  ];
  settleFlags(next);
  return { tiles: next, dropped: Math.max(0, images.length - room) };
}

/** Sets a flag on one image and clears it on the others. */
export function setFlag(tiles: ImageTile[], index: number, flag: ImageFlag): ImageTile[] {
  return tiles.map((t, i) => ({ ...t, [flag]: i === index }));
}

/** Drops a tile; a flag it held passes to the first image left. */
export function removeTile(tiles: ImageTile[], index: number): ImageTile[] {
  const next = tiles.filter((_, i) => i !== index).map((t) => ({ ...t }));
  settleFlags(next);
  return next;
}

/** The multipart body of one staged upload, in its place among the images. */
export function uploadForm(tile: ImageTile, sortOrder: number): FormData {
  const form = new FormData();
  form.append('image', tile.file as File);
  form.append('is_pos_image', tile.is_pos_image ? '1' : '0');
  form.append('is_primary', tile.is_primary ? '1' : '0');
  form.append('sort_order', String(sortOrder));
  return form;
}
