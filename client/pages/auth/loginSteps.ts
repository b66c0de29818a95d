// The steps of the sign-in screen, their headings and where "Back" leads from each.
import type { IdentityMatch, OtpChannel } from '@/core/session/types';
import { OTP_CHANNELS } from '@/core/session/types';
import { looksLikeEmail } from '@/core/session/identifier';

export type LoginStep =
  'identifier' | 'tenant-select' | 'password' | 'otp' | 'two-factor' | 'forgot' | 'forgot-sent';

export const STEP_HEADINGS: Record<LoginStep, { title: string; subtitle?: string }> = {
  identifier: { title: 'Welcome back', subtitle: 'Sign in with your email or phone to continue.' },
  'tenant-select': {
    title: 'Choose your company',
    subtitle: "We found a few accounts. Pick the one you'd like to sign into.",
  },
  password: { title: 'Enter your password' },
  otp: { title: 'Sign in with a one-time code' },
  'two-factor': {
    title: 'Two-factor verification',
    subtitle: 'Enter the code we just sent for extra protection.',
  },
  forgot: { title: 'Reset your password', subtitle: "We'll email you a link to set a new password." },
  'forgot-sent': { title: 'Check your inbox' },
};

export function previousStep(step: LoginStep, ctx: { matchCount: number; hasChosen: boolean }): LoginStep {
  switch (step) {
    case 'tenant-select':
      return 'identifier';
    case 'password':
    case 'otp':
      return ctx.matchCount > 1 ? 'tenant-select' : 'identifier';
    case 'two-factor':
      return 'password';
    case 'forgot':
    case 'forgot-sent':
      return ctx.hasChosen ? 'password' : 'identifier';
    default:
      return 'identifier';
  }
}

export const CHANNEL_LABELS: Record<OtpChannel, string> = {
  sms: 'SMS',
  whatsapp: 'WhatsApp',
  email: 'Email',
};

/** Channels the account may receive codes on; every channel when the server names none. */
export function offeredChannels(match: IdentityMatch | null): OtpChannel[] {
  const listed = match?.otp_channels ?? [];
  return listed.length ? OTP_CHANNELS.filter((c) => listed.includes(c)) : [...OTP_CHANNELS];
}

export function initialChannel(match: IdentityMatch | null, identifier: string): OtpChannel {
  const offered = offeredChannels(match);
  const wanted = match?.preferred_otp_channel || (looksLikeEmail(identifier) ? 'email' : 'sms');
  return offered.includes(wanted) ? wanted : offered[0];
}

/** The `redirect` of the sign-in URL when it is a path inside this application, else "/". */
export function afterSignInTarget(redirect: unknown): string {
  const value = Array.isArray(redirect) ? redirect[0] : redirect;
  return typeof value === 'string' && value.startsWith('/') && !value.startsWith('//') ? value : '/';
}

/** The error line under the steps, from the sign-in URL's `error`. */
export function urlErrorText(error: unknown): string {
  const value = Array.isArray(error) ? error[0] : error;
  if (typeof value !== 'string' || !value) return '';
  return value === 'sso_failed' ? 'SSO sign-in failed. Please sign in manually.' : value;
}
