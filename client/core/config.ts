// Settings of this build. The desktop host may hand the page an installation setting for the
// server address (`window.__TULVAR_CONFIG__`); in a browser an empty build value means the API
// of the origin that served the page.

interface RuntimeConfig {
  apiBaseUrl?: string;
  healthUrl?: string;
}

declare global {
  interface Window {
    __TULVAR_CONFIG__?: RuntimeConfig;
  }
}

function runtime(): RuntimeConfig {
  return (typeof window !== 'undefined' && window.__TULVAR_CONFIG__) || {};
}

function origin(): string {
  return typeof window !== 'undefined' ? window.location.origin : 'http://localhost';
}

function trimSlash(url: string): string {
  return url.replace(/\/+$/, '');
}

/** The API root of the ERP server, without a trailing slash. */
export function apiBaseUrl(): string {
  return trimSlash(runtime().apiBaseUrl || import.meta.env.API_BASE_URL || `${origin()}/api`);
}

/** The health endpoint: the API root followed by "/health" unless configured otherwise. */
export function healthUrl(): string {
  return runtime().healthUrl || import.meta.env.HEALTH_URL || `${apiBaseUrl()}/health`;
}

/** Workspace tabs are on unless the build says "0". */
export function workspaceTabsSetting(): boolean {
  return import.meta.env.WORKSPACE_TABS !== '0';
}

export function vendorSiteUrl(): string {
  return trimSlash(import.meta.env.VENDOR_SITE_URL || 'https://tulvar.example');
}
