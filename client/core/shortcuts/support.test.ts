import { beforeEach, describe, expect, it, vi } from 'vitest';
import {
  browserInfo,
  devtoolsOpen,
  isUnread,
  markSeen,
  screenshotProblem,
  type SupportTicket,
} from './support';

vi.mock('@/shared/notify', () => ({
  toast: { error: vi.fn(), success: vi.fn(), info: vi.fn(), warn: vi.fn() },
}));

describe('browserInfo', () => {
  it.each([
    [
      'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0.6099.71 Safari/537.36',
      'Chrome 120.0.6099.71',
    ],
    ['Mozilla/5.0 (X11; Linux x86_64) HeadlessChrome/120.0.6099.224 Safari/537.36', 'Chrome 120.0.6099.224'],
    ['Mozilla/5.0 (X11; Linux x86_64; rv:121.0) Gecko/20100101 Firefox/121.0', 'Firefox 121.0'],
    [
      'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.0 Safari/605.1.15',
      'Safari 605.1.15',
    ],
    ['Mozilla/5.0 Presto/2.12 OPR/105.0.0.0', 'Opera 105.0.0.0'],
    ['Opera/9.80 (Windows NT 6.0) Presto/2.12.388 Version/12.14', 'Opera 9.80'],
    ['curl/8.0', 'Unknown'],
  ])('%s → %s', (ua, info) => {
    expect(browserInfo(ua)).toBe(info);
  });

  it('notices docked developer tools by the window frame', () => {
    expect(devtoolsOpen({ outerWidth: 1280, innerWidth: 1280, outerHeight: 800, innerHeight: 720 })).toBe(
      false,
    );
    expect(devtoolsOpen({ outerWidth: 1280, innerWidth: 1100, outerHeight: 800, innerHeight: 720 })).toBe(
      true,
    );
    expect(devtoolsOpen({ outerWidth: 1280, innerWidth: 1280, outerHeight: 800, innerHeight: 500 })).toBe(
      true,
    );
  });
});

describe('screenshot checks', () => {
  it.each([
    [{ type: 'image/png', size: 2 * 1024 * 1024 }, null],
    [{ type: 'application/pdf', size: 1000 }, 'Only image files are supported.'],
    [{ type: 'image/jpeg', size: 3.26 * 1024 * 1024 }, 'Image too large (3.3 MB). Max is 2 MB.'],
  ])('%o → %s', (file, problem) => {
    expect(screenshotProblem(file)).toBe(problem);
  });
});

describe('unread tickets', () => {
  const ticket = (replies: SupportTicket['replies']): SupportTicket => ({
    id: 41,
    type: 'bug',
    subject: 's',
    message: 'm',
    status: 'open',
    created_at: '2025-06-01T09:00:00Z',
    replies,
  });

  beforeEach(() => localStorage.clear());

  it('is unread while support has answered after the stored mark, and opening clears it', () => {
    const t = ticket([
      { side: 'owner', message: 'Looking', created_at: '2025-06-01T10:00:00Z' },
      { side: 'owner', message: 'Fixed', created_at: '2025-06-02T10:00:00Z' },
      { side: 'user', message: 'Thanks', created_at: '2025-06-03T10:00:00Z' },
    ]);
    localStorage.setItem('support_seen_41', '2025-06-01T10:00:00Z');
    expect(isUnread(t)).toBe(true);
    markSeen(t);
    expect(localStorage.getItem('support_seen_41')).toBe('2025-06-02T10:00:00Z');
    expect(isUnread(t)).toBe(false);
  });

  it('is read when support never answered, and unread when never opened', () => {
    expect(isUnread(ticket([{ side: 'user', message: 'More', created_at: '2025-06-01T11:00:00Z' }]))).toBe(
      false,
    );
    expect(isUnread(ticket([{ side: 'owner', message: 'Hi', created_at: '2025-06-01T11:00:00Z' }]))).toBe(
      true,
    );
  });
});
