import { describe, expect, it } from 'vitest';
import { activeTabKey, type SettingsTab } from './settingsTabs';

const tab = (key: string): SettingsTab => ({ key, label: key, permission: key });
const all = [tab('general'), tab('company'), tab('pos'), tab('fy-lock')];

describe('activeTabKey', () => {
  it.each([
    ['named and visible', all, 'pos', 'pos'],
    ['alias', all, 'system', 'general'],
    ['absent: first visible', all, undefined, 'general'],
    ['unknown: first visible', all, 'nope', 'general'],
    ['named but hidden: first visible', [tab('fy-lock')], 'company', 'fy-lock'],
    ['nothing visible: fallback', [], 'pos', 'general'],
    ['a repeated key in the address', all, ['pos', 'company'], 'general'],
  ])('%s', (_case, visible, query, expected) => {
    expect(activeTabKey(visible, query, { system: 'general' }, 'general')).toBe(expected);
  });
});
