// The signed-in session: user record and tokens, restored at start, tested for permissions by
// every screen, and the sign-in paths that start it. Tokens and the user record are kept through
// the credentials module (keychain on the desktop, local storage in a browser).
import { defineStore } from 'pinia';
import { api, setDefaultAuthorization } from '@/core/api/client';
import { errorText } from '@/core/api/errors';
import {
  clearCredentials,
  getAccessToken,
  getRefreshToken,
  getStoredUser,
  storeTokens,
  storeUser,
} from '@/core/api/credentials';
import { runSignOutHooks, runTenantChangeHooks } from '@/core/lifecycle';
import { TIMEZONE_KEY } from '@/shared/dates';
import { permissionGranted } from '@/shared/permissions';
import { deviceName } from './identifier';
import { buildUser, hasTenant, isOtpChannel, isRecord } from './userRecord';
import type {
  IdentityMatch,
  LoginCredentials,
  OtpChannel,
  OtpSent,
  SessionUser,
  TwoFactorChallenge,
} from './types';

const INVALID_RESPONSE = 'Invalid login response. Please try again.';

interface SessionState {
  user: SessionUser | null;
  token: string | null;
  refreshToken: string | null;
  loading: boolean;
  error: string | null;
  twoFactorChallenge: TwoFactorChallenge | null;
  /** Companies a password sign-in found for the identifier, when it could not pick one. */
  tenantMatches: IdentityMatch[];
}

type Raw = Record<string, unknown>;

/** `data` of an answer body, or an empty object. */
function dataOf(body: unknown): Raw {
  return isRecord(body) && isRecord(body.data) ? body.data : {};
}

/** HTTP status of a failed call, or undefined when no answer arrived. */
function statusOf(failure: unknown): number | undefined {
  if (isRecord(failure) && typeof failure.status === 'number') return failure.status;
  return undefined;
}

/** The token of a sign-in answer, when the answer carries a user as well. */
function sessionFrom(data: Raw): { token: string; user: Raw; refreshToken?: string | null } | null {
  const token = typeof data.token === 'string' ? data.token : data.access_token;
  if (typeof token !== 'string' || !token || !isRecord(data.user)) return null;
  const refreshToken = 'refresh_token' in data ? (data.refresh_token as string | null) : undefined;
  return { token, user: data.user, refreshToken };
}

function loginFailureText(failure: unknown): string {
  const status = statusOf(failure);
  if (status === undefined) return 'Unable to connect. Please check your internet connection and try again.';
  if (status === 500) return 'Server error. Please try again later.';
  if (status === 401) return 'Login failed. Please check your credentials.';
  return errorText(failure, 'Login failed. Please check your credentials.');
}

const LAST_TENANT_KEY = 'session.last_tenant';

function lastSessionTenant(): number | undefined {
  try {
    const text = sessionStorage.getItem(LAST_TENANT_KEY);
    const n = text === null ? NaN : Number(text);
    return Number.isFinite(n) ? n : undefined;
  } catch {
    return undefined;
  }
}

function rememberSessionTenant(tenant: number | null | undefined): void {
  try {
    if (typeof tenant === 'number') sessionStorage.setItem(LAST_TENANT_KEY, String(tenant));
  } catch {
    // Storage refused: only the in-memory comparison remains.
  }
}

export const useSessionStore = defineStore('session', {
  state: (): SessionState => ({
    user: null,
    token: null,
    refreshToken: null,
    loading: false,
    error: null,
    twoFactorChallenge: null,
    tenantMatches: [],
  }),

  getters: {
    isAuthenticated: (state): boolean => !!state.token && !!state.user,
  },

  actions: {
    hasPermission(names: string): boolean {
      return permissionGranted(this.user, names);
    },

    initializeAuth(): void {
      const token = getAccessToken();
      if (!token) return;
      const stored: unknown = getStoredUser();
      if (!isRecord(stored)) {
        // Missing or unreadable user record: a token alone is not a session.
        clearCredentials();
        return;
      }
      this.user = stored as unknown as SessionUser;
      this.token = token;
      this.refreshToken = getRefreshToken();
      setDefaultAuthorization(token);
      rememberSessionTenant(this.user.tenant_id);
    },

    async loadPermissions(): Promise<void> {
      if (!this.token || !this.user || !hasTenant(this.user as unknown as Raw)) return;
      try {
        const { data: body } = await api.get('/auth/me');
        const data = dataOf(body);
        if (typeof data.app_timezone === 'string' && data.app_timezone) {
          localStorage.setItem(TIMEZONE_KEY, data.app_timezone);
        }
        if (!isRecord(data.user) || !this.user) return;
        const fresh = data.user;
        const merged: Raw = { ...this.user };
        for (const key of [
          'permissions',
          'is_owner',
          'two_factor_enabled',
          'preferred_otp_channel',
          'login_from',
          'login_to',
        ]) {
          if (key in fresh) merged[key] = fresh[key];
        }
        if (typeof fresh.business_name === 'string' && fresh.business_name) {
          merged.business_name = fresh.business_name;
        }
        if (fresh.roles !== undefined && fresh.roles !== null) merged.roles = fresh.roles;
        this.user = merged as unknown as SessionUser;
        storeUser(this.user);
      } catch {
        // The stored record stays as it was; the next start tries again.
      }
    },

    /** Adopts a session; a session of another company first clears what belonged to the old one. */
    async startSession(user: SessionUser, token: string, refreshToken?: string | null): Promise<void> {
      // A session ended by a full page load (refused refresh, restricted sign-in) leaves no user in
      // memory, so the tab's own note of its last tenant decides as well.
      const previousTenant = this.user?.tenant_id ?? lastSessionTenant();
      if (previousTenant !== undefined && previousTenant !== user.tenant_id) {
        await runTenantChangeHooks();
      }
      rememberSessionTenant(user.tenant_id);
      const refresh = refreshToken === undefined ? undefined : (refreshToken ?? '');
      this.user = user;
      this.token = token;
      this.refreshToken = refresh ?? getRefreshToken();
      storeTokens(token, refresh);
      storeUser(user);
      setDefaultAuthorization(token);
    },

    async clearAuth(): Promise<void> {
      this.user = null;
      this.token = null;
      this.refreshToken = null;
      this.twoFactorChallenge = null;
      this.tenantMatches = [];
      clearCredentials();
      setDefaultAuthorization(null);
      await runSignOutHooks();
    },

    async logout(): Promise<void> {
      try {
        await api.post('/auth/logout');
      } catch (e) {
        console.error('Sign-out call failed; the local session is cleared anyway.', e);
      }
      await this.clearAuth();
    },

    updateUser(fields: Partial<SessionUser>): void {
      if (!this.user) return;
      this.user = { ...this.user, ...fields };
      storeUser(this.user);
    },

    setAuthFromInvite(user: SessionUser, token: string, refreshToken?: string | null): Promise<void> {
      return this.startSession(user, token, refreshToken);
    },

    /** Companies the identifier belongs to. A failed call is passed on, so the screen can tell
     *  "no such account" apart from "the server could not be asked". */
    async lookupIdentity(identifier: string): Promise<IdentityMatch[]> {
      const { data: body } = await api.post('/auth/lookup-identity', { identifier });
      const matches = dataOf(body).matches;
      return Array.isArray(matches) ? (matches as IdentityMatch[]) : [];
    },

    async login(credentials: LoginCredentials): Promise<boolean> {
      this.loading = true;
      this.error = null;
      this.twoFactorChallenge = null;
      this.tenantMatches = [];
      try {
        const { data: body } = await api.post('/login', { ...credentials, device_name: deviceName() });
        const data = dataOf(body);
        if (data.requires_tenant === true && Array.isArray(data.matches)) {
          this.tenantMatches = data.matches as IdentityMatch[];
          return false;
        }
        if (data.requires_otp === true && typeof data.otp_session_token === 'string') {
          this.twoFactorChallenge = {
            token: data.otp_session_token,
            channel: isOtpChannel(data.channel) ? data.channel : 'email',
            expiresIn: typeof data.expires_in === 'number' ? data.expires_in : 300,
          };
          return false;
        }
        const session = sessionFrom(data);
        if (!session) {
          this.error = INVALID_RESPONSE;
          return false;
        }
        if (!hasTenant(session.user)) {
          this.error = 'Invalid credentials. Please check your details and try again.';
          return false;
        }
        await this.startSession(buildUser(session.user), session.token, session.refreshToken);
        return true;
      } catch (e) {
        this.error = loginFailureText(e);
        return false;
      } finally {
        this.loading = false;
      }
    },

    async verifyTwoFactor(code: string): Promise<boolean> {
      const challenge = this.twoFactorChallenge;
      if (!challenge) return false;
      this.loading = true;
      this.error = null;
      try {
        const { data: body } = await api.post('/auth/verify-2fa', {
          otp_session_token: challenge.token,
          code,
        });
        const session = sessionFrom(dataOf(body));
        if (!session) {
          this.error = INVALID_RESPONSE;
          return false;
        }
        await this.startSession(buildUser(session.user), session.token, session.refreshToken);
        this.twoFactorChallenge = null;
        return true;
      } catch (e) {
        this.error = errorText(e, 'Invalid or expired code.');
        return false;
      } finally {
        this.loading = false;
      }
    },

    clearTwoFactorChallenge(): void {
      this.twoFactorChallenge = null;
    },

    async sendOtpByChannel(
      identifier: string,
      channel: OtpChannel,
      tenantId?: number | null,
    ): Promise<OtpSent> {
      const payload: Raw = { identifier, channel };
      if (tenantId !== undefined && tenantId !== null) payload.tenant_id = tenantId;
      const { data: body } = await api.post('/auth/send-otp', payload);
      const data = isRecord(body) && isRecord(body.data) ? body.data : { expires_in: 300 };
      return {
        expiresIn: typeof data.expires_in === 'number' ? data.expires_in : 300,
        maskedContact: typeof data.masked_contact === 'string' ? data.masked_contact : undefined,
        channel: isOtpChannel(data.channel) ? data.channel : undefined,
      };
    },

    async verifyOtpByChannel(identifier: string, code: string, tenantId?: number | null): Promise<boolean> {
      this.loading = true;
      this.error = null;
      try {
        const { data: body } = await api.post('/auth/verify-otp', {
          identifier,
          code,
          tenant_id: tenantId ?? null,
        });
        const session = sessionFrom(dataOf(body));
        if (!session) {
          this.error = INVALID_RESPONSE;
          return false;
        }
        await this.startSession(buildUser(session.user), session.token, session.refreshToken);
        return true;
      } catch (e) {
        this.error = errorText(e, 'Invalid or expired code.');
        return false;
      } finally {
        this.loading = false;
      }
    },

    async exchangeSsoToken(ssoToken: string): Promise<boolean> {
      this.loading = true;
      this.error = null;
      try {
        const { data: body } = await api.post('/marketing/sso/exchange-token', {
          sso_token: ssoToken,
          device_type: 'web',
          revoke_others: false,
        });
        const session = sessionFrom(dataOf(body));
        if (!session) {
          this.error = 'SSO token exchange failed.';
          return false;
        }
        await this.startSession(buildUser(session.user), session.token, session.refreshToken);
        return true;
      } catch (e) {
        this.error = errorText(e, 'SSO authentication failed.');
        return false;
      } finally {
        this.loading = false;
      }
    },

    async forgotPassword(email: string, tenantId?: number | null): Promise<void> {
      const payload: Raw = { email };
      if (tenantId !== undefined && tenantId !== null) payload.tenant_id = tenantId;
      await api.post('/marketing/users/password/forgot', payload);
    },

    async resetPassword(
      email: string,
      token: string,
      password: string,
      confirmation: string,
      tenantId?: number | null,
    ): Promise<void> {
      const payload: Raw = { email, token, password, password_confirmation: confirmation };
      if (tenantId !== undefined && tenantId !== null) payload.tenant_id = tenantId;
      await api.post('/marketing/users/password/reset', payload);
    },
  },
});
