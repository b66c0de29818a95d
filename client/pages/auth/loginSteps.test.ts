import { describe, expect, it } from 'vitest';
import type { IdentityMatch } from '@/core/session/types';
import { afterSignInTarget, initialChannel, previousStep, urlErrorText, type LoginStep } from './loginSteps';

const match = (fields: Partial<IdentityMatch> = {}): IdentityMatch => ({
  tenant_id: 1,
  business_name: 'Demo Traders',
  user_name: 'Owner',
  has_password: true,
  ...fields,
});

describe('sign-in steps', () => {
  it.each<[LoginStep, number, boolean, LoginStep]>([
    ['tenant-select', 2, false, 'identifier'],
    ['password', 2, true, 'tenant-select'],
    ['otp', 1, true, 'identifier'],
    ['two-factor', 1, true, 'password'],
    ['forgot', 1, true, 'password'],
    ['forgot-sent', 0, false, 'identifier'],
  ])('back from %s (%i matches, chosen %s) leads to %s', (step, matchCount, hasChosen, expected) => {
    expect(previousStep(step, { matchCount, hasChosen })).toBe(expected);
  });

  it.each([
    ['the preferred channel', match({ preferred_otp_channel: 'whatsapp' }), '9876543210', 'whatsapp'],
    ['email for an email address', match({ preferred_otp_channel: null }), 'a@b.co', 'email'],
    ['sms for a phone number', match(), '98765 43210', 'sms'],
    [
      'the first offered when the wanted one is not',
      match({ otp_channels: ['email'] }),
      '9876543210',
      'email',
    ],
    [
      'any channel when none are listed',
      match({ otp_channels: [], preferred_otp_channel: 'sms' }),
      'a@b.co',
      'sms',
    ],
  ])('the first code channel is %s', (_label, m, identifier, expected) => {
    expect(initialChannel(m, identifier)).toBe(expected);
  });

  it.each([
    [undefined, '/'],
    ['/pos', '/pos'],
    ['//elsewhere.example/x', '/'],
    ['https://elsewhere.example', '/'],
  ])('after sign-in, redirect %s opens %s', (redirect, expected) => {
    expect(afterSignInTarget(redirect)).toBe(expected);
  });

  it('the URL error line', () => {
    expect(urlErrorText('sso_failed')).toBe('SSO sign-in failed. Please sign in manually.');
    expect(urlErrorText('Your link expired')).toBe('Your link expired');
    expect(urlErrorText(undefined)).toBe('');
  });
});
