// Invitation links: checking the token and setting the first password.
import { api } from '@/core/api/client';
import { buildUser, isRecord } from './userRecord';
import type { SessionUser } from './types';

export const INVITE_TOKEN_LENGTH = 64;
export const INVALID_INVITATION = 'This invitation link is invalid or has expired.';

export interface Invitation {
  name: string;
  tenantName?: string;
}

export interface InviteSession {
  user: SessionUser;
  token: string;
  refreshToken?: string | null;
}

function dataOf(body: unknown): Record<string, unknown> {
  return isRecord(body) && isRecord(body.data) ? body.data : {};
}

/** Tokens are exactly 64 characters; anything else is refused without asking the server. */
export function isWellFormedInviteToken(token: unknown): token is string {
  return typeof token === 'string' && token.length === INVITE_TOKEN_LENGTH;
}

export async function verifyInvitation(token: string): Promise<Invitation> {
  const { data: body } = await api.post('/auth/invite/verify-token', { token });
  const user = dataOf(body).user;
  if (!isRecord(user)) throw new Error(INVALID_INVITATION);
  return {
    name: typeof user.name === 'string' ? user.name : '',
    tenantName: typeof user.tenant_name === 'string' && user.tenant_name ? user.tenant_name : undefined,
  };
}

export async function acceptInvitation(
  token: string,
  password: string,
  confirmation: string,
): Promise<InviteSession> {
  const { data: body } = await api.post('/auth/invite/set-password', {
    token,
    password,
    password_confirmation: confirmation,
  });
  const data = dataOf(body);
  const access = typeof data.token === 'string' ? data.token : data.access_token;
  if (typeof access !== 'string' || !access || !isRecord(data.user)) {
    throw new Error('Could not set your password. Please try again or request a new invitation.');
  }
  const u = data.user;
  const user = buildUser({
    id: u.id,
    name: u.name,
    email: u.email,
    phone: u.phone,
    tenant_id: u.tenant_id,
    is_owner: u.is_owner,
  });
  const refreshToken = 'refresh_token' in data ? (data.refresh_token as string | null) : undefined;
  return { user, token: access, refreshToken };
}
