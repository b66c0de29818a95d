import { describe, expect, it } from 'vitest';
import { validate } from '@/core/api/validate';
import { serialNumber } from '@/shared/masters/useMasterList';
import {
  splitValues,
  taxSchema,
  unitSchema,
  unitSuggestions,
  variantAttributeSchema,
  type SystemUnit,
} from './rules';

describe('small master rules', () => {
  it.each([
    [0, null],
    [100, null],
    [100.5, 'Rate must be between 0 and 100'],
    [-1, 'Rate must be between 0 and 100'],
    [Number.NaN, 'Rate must be between 0 and 100'],
  ])('tax rate %s', (rate, message) => {
    expect(validate(taxSchema, { name: 'GST 18%', rate }).errors.rate ?? null).toBe(message);
  });

  it.each([
    ['Red, ,Blue,', ['Red', 'Blue']],
    ['  Small ,Medium,,Large  ', ['Small', 'Medium', 'Large']],
    [' , ,', []],
  ])('splits %j into its values', (text, values) => {
    expect(splitValues(text)).toEqual(values);
  });

  it('refuses an attribute whose values are all blank', () => {
    expect(validate(variantAttributeSchema, { name: 'Size', values: ' , ' }).errors).toEqual({
      values: 'At least one value is required',
    });
  });

  it('applies the unit limits', () => {
    const ok = { name: 'u'.repeat(255), symbol: 's'.repeat(20), uqc_code: 'c'.repeat(10) };
    expect(validate(unitSchema, ok).isValid).toBe(true);
    expect(
      validate(unitSchema, { ...ok, name: 'u'.repeat(256), symbol: 's'.repeat(21), uqc_code: 'c'.repeat(11) })
        .errors,
    ).toEqual({
      name: 'Name must not exceed 255 characters',
      symbol: 'Symbol must not exceed 20 characters',
      uqc_code: 'NIC code must not exceed 10 characters',
    });
  });

  const system: SystemUnit[] = [
    { name: 'Pieces', symbol: 'PCS', uqc_code: 'PCS' },
    { name: 'Kilograms', symbol: 'KG', uqc_code: 'KGS' },
    { name: 'Boxes', symbol: 'BOX', uqc_code: 'BOX' },
    { name: 'Packs', symbol: 'PAC', uqc_code: 'PAC' },
  ];
  const names = (units: SystemUnit[]) => units.map((u) => u.name);

  it.each([
    ['no query, a name used by another unit', '', ['pieces'], ['Boxes', 'Kilograms', 'Packs']],
    ['editing Pieces (only others used)', '', [], ['Boxes', 'Kilograms', 'Packs', 'Pieces']],
    ['by symbol, any case', 'kg', [], ['Kilograms']],
    ['by code', 'kgs', [], ['Kilograms']],
    ['by name piece', 'p', ['Packs'], ['Pieces']],
  ])('unit suggestions: %s', (_case, query, used, expected) => {
    expect(names(unitSuggestions(system, query, used))).toEqual(expected);
  });

  it.each([
    [1, 15, 0, 1],
    [3, 15, 4, 35],
    [2, 50, 0, 51],
  ])('serial number on page %i of %i, row %i', (page, size, index, expected) => {
    expect(serialNumber(page, size, index)).toBe(expected);
  });
});
