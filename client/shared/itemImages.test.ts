import { describe, expect, it } from 'vitest';
import { MAX_IMAGES, removeTile, setFlag, stageFiles, tilesOfItem } from './itemImages';

const png = (n: number) => new File(['x'], `p${n}.png`, { type: 'image/png' });
const urlOf = (f: File) => `blob:${f.name}`;

describe('item images', () => {
  it('stages 10 images on an item without any as the first 8, the first taking both flags', () => {
    const files = [
      ...Array.from({ length: 10 }, (_, i) => png(i)),
      new File(['x'], 'a.txt', { type: 'text/plain' }),
    ];
    const { tiles, dropped } = stageFiles([], files, urlOf);
    expect(tiles.map((t) => t.url)).toEqual(Array.from({ length: MAX_IMAGES }, (_, i) => `blob:p${i}.png`));
    expect(dropped).toBe(2);
    expect(tiles.filter((t) => t.is_pos_image).length).toBe(1);
    expect(tiles[0]).toMatchObject({ is_pos_image: true, is_primary: true });
  });

  it('keeps the saved flags, makes them exclusive, and hands them on when their image goes', () => {
    const saved = tilesOfItem([
      { id: 4, image_path: 'media/1/a.png', is_pos_image: false, is_primary: true },
      { id: 5, urls: { md: 'http://h/storage/b.png' }, is_pos_image: true, is_primary: false },
    ]);
    expect(saved.map((t) => t.url)).toEqual(['/storage/media/1/a.png', 'http://h/storage/b.png']);
    const staged = stageFiles(saved, [png(1)], urlOf).tiles;
    expect(staged.map((t) => [t.is_pos_image, t.is_primary])).toEqual([
      [false, true],
      [true, false],
      [false, false],
    ]);
    const moved = setFlag(staged, 2, 'is_pos_image');
    expect(moved.map((t) => t.is_pos_image)).toEqual([false, false, true]);
    expect(removeTile(moved, 2).map((t) => t.is_pos_image)).toEqual([true, false]);
  });
});
