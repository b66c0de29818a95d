import { beforeEach, describe, expect, it, vi } from 'vitest';
import { computed, nextTick } from 'vue';

const get = vi.fn();
vi.mock('@/core/api/client', () => ({ api: { get } }));

// Each test starts from the built-in list with no request made yet.
async function load() {
  vi.resetModules();
  return import('./states');
}

beforeEach(() => {
  get.mockReset();
  get.mockReturnValue(new Promise(() => {})); // the server never answers unless a test says so
});

describe('built-in list and texts', () => {
  it('holds the 36 states and union territories with unique two-digit codes', async () => {
    const { indianStates } = await load();
    const codes = indianStates.value.map((s) => s.code);
    expect(codes).toHaveLength(36);
    expect(new Set(codes).size).toBe(36);
    for (const code of codes) expect(code).toMatch(/^\d{2}$/);
    expect(codes).not.toContain('25'); // merged into 26
    expect(codes).not.toContain('28'); // old Andhra Pradesh
  });

  it.each([
    ['27', 'MH', 'MH (27)', 'Maharashtra (27)'],
    ['33', 'TN', 'TN (33)', 'Tamil Nadu (33)'],
    ['36', 'TS', 'TS (36)', 'Telangana (36)'],
    ['38', 'LA', 'LA (38)', 'Ladakh (38)'],
    ['26', 'DN', 'DN (26)', 'Dadra and Nagar Haveli and Daman and Diu (26)'],
    [7, 'DL', 'DL (07)', 'Delhi (07)'],
    ['99', '99', '99', 'State code 99'],
    ['', '—', '—', 'No place of supply'],
    [null, '—', '—', 'No place of supply'],
  ])('place of supply for %s', async (code, short, shortWithCode, long) => {
    const s = await load();
    expect(s.placeOfSupplyShort(code)).toBe(short);
    expect(s.placeOfSupplyShort(code, true)).toBe(shortWithCode);
    expect(s.placeOfSupplyLong(code)).toBe(long);
  });

  it.each([
    ['27AAPFU0939F1ZV', '27'],
    ['  33ABCDE1234F1Z5 ', '33'],
    ['99ABCDE1234F1Z5', null],
    ['7', null],
    ['', null],
    [null, null],
  ])('state code of GSTIN %s', async (gstin, code) => {
    const { stateCodeOfGstin } = await load();
    expect(stateCodeOfGstin(gstin)).toBe(code);
  });

  it('finds names, abbreviations and codes', async () => {
    const s = await load();
    expect(s.stateName('29')).toBe('Karnataka');
    expect(s.stateAbbr('29')).toBe('KA');
    expect(s.stateName('00')).toBe('');
    expect(s.stateCodeByName(' tamil NADU ')).toBe('33');
    expect(s.stateCodeByName('Atlantis')).toBeNull();
    expect(s.PLACE_OF_SUPPLY_TOOLTIP).toBe(
      'Place of Supply — the buyer’s state (shown as its two-letter code, e.g. TN) that decides intra- vs inter-state tax',
    );
  });
});

describe('refresh from the server', () => {
  it('asks once on first use and replaces the list; computeds follow', async () => {
    get.mockResolvedValue({
      data: {
        data: [
          { code: '33', name: 'Tamil Nadu', abbr: 'TN' },
          { code: '97', name: 'Other Territory', abbr: 'OT' },
        ],
      },
    });
    const s = await load();
    expect(get).not.toHaveBeenCalled();
    const shown = computed(() => s.placeOfSupplyLong('97'));
    expect(shown.value).toBe('State code 97');
    await s.refreshStates();
    await nextTick();
    expect(shown.value).toBe('Other Territory (97)');
    expect(s.indianStates.value).toHaveLength(2);
    s.stateName('33');
    await s.refreshStates();
    expect(get).toHaveBeenCalledTimes(1);
    expect(get).toHaveBeenCalledWith('reference/indian-states');
  });

  it.each([
    ['an empty list', { data: { data: [] } }],
    ['a body that is not a list', { data: { data: { code: '33' } } }],
    ['entries without code or name', { data: { data: [{ abbr: 'XX' }, 'junk'] } }],
  ])('keeps the built-in list for %s', async (_case, answer) => {
    get.mockResolvedValue(answer);
    const s = await load();
    await s.refreshStates();
    expect(s.indianStates.value).toHaveLength(36);
  });

  it('keeps the built-in list when the request fails', async () => {
    get.mockRejectedValue(new Error('Network Error'));
    const s = await load();
    await expect(s.refreshStates()).resolves.toBeUndefined();
    expect(s.placeOfSupplyLong('27')).toBe('Maharashtra (27)');
  });
});
