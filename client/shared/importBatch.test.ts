import { describe, expect, it } from 'vitest';
import {
  choicesFor,
  completedTexts,
  defaultDecisions,
  progressPercent,
  recordCount,
  rowLabel,
  rowReason,
  skipAll,
  updateAll,
  type ImportBatch,
  type ImportRow,
} from './importBatch';

const row = (over: Partial<ImportRow>): ImportRow => ({ id: 1, row_number: 2, status: 'duplicate', ...over });
const matched = [
  row({ id: 1, status: 'duplicate', matched_id: 7 }),
  row({ id: 2, status: 'duplicate', matched_id: null }),
  row({ id: 3, status: 'needs_review', matched_id: 9 }),
];

describe('import review rows', () => {
  it.each([
    ['a duplicate with its match', matched[0], ['skip', 'update']],
    ['a duplicate within the file', matched[1], ['skip']],
    ['a likely duplicate by name', matched[2], ['skip', 'import_new', 'update']],
  ])('%s offers %j', (_, r, choices) => expect(choicesFor(r)).toEqual(choices));

  it.each([
    [row({ name: 'Rice', raw: { name: 'Rice' } }), 'Row 2: Rice'],
    [row({ name: '', raw: { name: ' ', sku: 'R-1' } }), 'Row 2: R-1'],
    [row({ raw: {} }), 'Row 2: (blank)'],
  ])('labels %j as "%s"', (r, text) => expect(rowLabel(r)).toBe(text));

  it('names the row errors, else the match', () => {
    expect(rowReason(row({ errors: ['SKU taken', 'Unit "Box" does not exist'] }))).toBe(
      'SKU taken; Unit "Box" does not exist',
    );
    expect(rowReason(row({}))).toBe('already exists (matched by identity)');
  });

  it('counts valid rows and matched rows not skipped; all skipped with none valid offers 0', () => {
    const decisions = defaultDecisions(matched);
    expect(recordCount({ valid: 0, duplicate: 2, review: 1, error: 4 }, decisions)).toBe(0);
    updateAll(matched, decisions);
    expect(decisions).toEqual({ 1: 'update', 2: 'skip', 3: 'update' });
    decisions[3] = 'import_new';
    expect(recordCount({ valid: 5, duplicate: 2, review: 1, error: 0 }, decisions)).toBe(7);
    skipAll(matched, decisions);
    expect(recordCount({ valid: 5, duplicate: 2, review: 1, error: 0 }, decisions)).toBe(5);
  });
});

describe('import progress and outcome', () => {
  const batch = (over: Partial<ImportBatch>): ImportBatch => ({
    id: 1,
    type: 'items',
    status: 'completed',
    counts: { valid: 3, duplicate: 0, review: 0, error: 0 },
    total: 3,
    processed: 3,
    committed: 3,
    ...over,
  });
  it.each([
    [{ processed: 1, total: 3 }, 33],
    [{ processed: 2, total: 3 }, 67],
    [{ processed: 0, total: 0 }, 0],
  ])('%j is %i %%', (b, pct) => expect(progressPercent(b)).toBe(pct));

  it('reports what was imported and, when any, what was left out', () => {
    expect(completedTexts(batch({}), 'Items')).toEqual({ done: 'Imported 3 items.', skipped: null });
    expect(
      completedTexts(
        batch({ committed: 2, counts: { valid: 2, duplicate: 1, review: 0, error: 2 } }),
        'Items',
      ),
    ).toEqual({ done: 'Imported 2 items.', skipped: '1 skipped as duplicates, 2 had errors. ' });
  });
});
