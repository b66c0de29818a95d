// Shapes of the signed-in session as the client keeps it.

export type OtpChannel = 'sms' | 'whatsapp' | 'email';

export const OTP_CHANNELS: readonly OtpChannel[] = ['sms', 'whatsapp', 'email'];

export interface Role {
  name: string;
  [key: string]: unknown;
}

/** The user record kept under "auth_user". */
export interface SessionUser {
  id: number;
  name: string;
  email: string;
  phone: string | null;
  is_owner: boolean;
  permissions?: Record<string, unknown>;
  tenant_id: number;
  roles?: Role[];
  back_date_limit: number | null;
  future_date_limit: number | null;
  login_from: string | null;
  login_to: string | null;
  business_name?: string;
  two_factor_enabled?: boolean;
  preferred_otp_channel?: OtpChannel;
}

/** One account the identity look-up found for what the user typed. */
export interface IdentityMatch {
  tenant_id: number;
  business_name: string;
  user_name: string;
  has_password: boolean;
  preferred_otp_channel?: OtpChannel | null;
  otp_channels?: OtpChannel[];
}

/** Second-factor challenge after a correct password; kept in memory only. */
export interface TwoFactorChallenge {
  token: string;
  channel: OtpChannel;
  expiresIn: number;
}

export interface LoginCredentials {
  email: string;
  password: string;
  remember_me?: boolean;
  tenant_id?: number | null;
}

export interface OtpSent {
  expiresIn: number;
  maskedContact?: string;
  channel?: OtpChannel;
}
