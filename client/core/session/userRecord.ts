// Builds the held user record from a sign-in answer's `user`, with the defaults the rest of the
// client relies on (empty name and email, null limits and sign-in window).
import type { OtpChannel, Role, SessionUser } from './types';

type Raw = Record<string, unknown>;

const text = (v: unknown): string => (typeof v === 'string' ? v : v == null ? '' : String(v));
const textOrNull = (v: unknown): string | null => (typeof v === 'string' ? v : null);
const numberOrNull = (v: unknown): number | null => (typeof v === 'number' && Number.isFinite(v) ? v : null);

export function isRecord(v: unknown): v is Raw {
  return typeof v === 'object' && v !== null && !Array.isArray(v);
}

export function isOtpChannel(v: unknown): v is OtpChannel {
  return v === 'sms' || v === 'whatsapp' || v === 'email';
}

export function buildUser(raw: Raw): SessionUser {
  const user: SessionUser = {
    id: Number(raw.id),
    name: text(raw.name),
    email: text(raw.email),
    phone: textOrNull(raw.phone),
    is_owner: raw.is_owner === true,
    tenant_id: Number(raw.tenant_id),
    back_date_limit: numberOrNull(raw.back_date_limit),
    future_date_limit: numberOrNull(raw.future_date_limit),
    login_from: textOrNull(raw.login_from),
    login_to: textOrNull(raw.login_to),
  };
  if (isRecord(raw.permissions)) user.permissions = raw.permissions;
  if (Array.isArray(raw.roles)) user.roles = raw.roles as Role[];
  if (typeof raw.business_name === 'string') user.business_name = raw.business_name;
  if (typeof raw.two_factor_enabled === 'boolean') user.two_factor_enabled = raw.two_factor_enabled;
  if (isOtpChannel(raw.preferred_otp_channel)) user.preferred_otp_channel = raw.preferred_otp_channel;
  return user;
}

/** True when the answer's tenant number is usable (the server may omit it for half-set-up users). */
export function hasTenant(raw: Raw): boolean {
  return raw.tenant_id !== undefined && raw.tenant_id !== null && raw.tenant_id !== '';
}
