import { describe, expect, it } from 'vitest';
import { PERMISSIONS, permissionGranted } from './permissions';

describe('permissionGranted', () => {
  const clerk = {
    is_owner: false,
    permissions: { 'pos.view': true, 'pos.convert': true, 'items.view': 'true' },
  };

  it.each([
    ['owner with an empty permissions object', { is_owner: true, permissions: {} }, 'users.edit', true],
    ['owner without any permissions object', { is_owner: true }, 'users.edit', true],
    ['non-owner without a permissions object', { is_owner: false }, 'pos.view', false],
    ['non-owner with null permissions', { is_owner: false, permissions: null }, 'pos.view', false],
    ['no user at all', null, 'pos.view', false],
    ['a granted name', clerk, 'pos.view', true],
    ['a name not granted', clerk, 'pos.delete', false],
    ['any one of several names', clerk, 'pos.delete,pos.convert', true],
    ['spaces and empty names in the list', clerk, 'pos.delete, ,pos.convert', true],
    ['only empty names', clerk, ' , ,', false],
    ['the text "true" is not a grant', clerk, 'items.view', false],
    ['false is not a grant', { permissions: { 'pos.view': false } }, 'pos.view', false],
    ['an inherited property is not a grant', clerk, 'constructor', false],
  ])('%s', (_case, user, names, expected) => {
    expect(permissionGranted(user, names)).toBe(expected);
  });

  it('accepts a list of names as well as a comma-separated text', () => {
    expect(permissionGranted(clerk, ['pos.delete', 'pos.view'])).toBe(true);
    expect(permissionGranted(clerk, ['pos.delete'])).toBe(false);
  });

  it('lists each permission name once, all in the name.action shape the server uses', () => {
    expect(new Set(PERMISSIONS).size).toBe(PERMISSIONS.length);
    for (const name of PERMISSIONS) expect(name).toMatch(/^[a-z_]+(\.[a-z_]+)?$/);
  });
});
