// The one failure value of the API client, and the texts screens show for failures.

/** The server's answer as it arrived, kept on the failure for `errorText` and `fieldErrors`. */
export interface RawResponse {
  data: unknown;
  status: number;
  statusText?: string;
  headers?: unknown;
}

export type FieldMessages = Record<string, string[]>;

export class ApiError extends Error {
  /** Validation messages per field, as the server sent them. */
  errors?: FieldMessages;
  /** HTTP status; absent when no answer arrived (network failure, timeout, refusal, cancel). */
  status?: number;
  /** The server's machine code, when the body carried one. */
  code?: string;
  /** True when the caller cancelled the call itself. */
  cancelled: boolean;
  response?: RawResponse;

  constructor(
    message: string,
    init: {
      errors?: FieldMessages;
      status?: number;
      code?: string;
      cancelled?: boolean;
      response?: RawResponse;
    } = {},
  ) {
    super(message || 'An error occurred');
    this.name = 'ApiError';
    this.errors = init.errors;
    this.status = init.status;
    this.code = init.code;
    this.cancelled = init.cancelled ?? false;
    this.response = init.response;
  }
}

function isObject(v: unknown): v is Record<string, unknown> {
  return typeof v === 'object' && v !== null && !Array.isArray(v);
}

function nonEmptyText(v: unknown): string | undefined {
  return typeof v === 'string' && v !== '' ? v : undefined;
}

/** The body's `errors` object, when it is one. */
export function bodyErrors(body: unknown): FieldMessages | undefined {
  if (!isObject(body) || !isObject(body.errors)) return undefined;
  return body.errors as FieldMessages;
}

/** The body's machine code: top level, under `data`, or inside `errors`. */
export function bodyCode(body: unknown): string | undefined {
  if (!isObject(body)) return undefined;
  const candidates = [
    body.code,
    isObject(body.data) ? body.data.code : undefined,
    isObject(body.errors) ? body.errors.code : undefined,
  ];
  for (const c of candidates) {
    const first = Array.isArray(c) ? c[0] : c;
    if (typeof first === 'string' && first) return first;
  }
  return undefined;
}

/** Builds the failure from what arrived: the body's message first, then the transport's own. */
export function apiErrorFrom(
  response: RawResponse | undefined,
  transportMessage: string | undefined,
  cancelled = false,
): ApiError {
  const body = response?.data;
  const message =
    (isObject(body) ? nonEmptyText(body.message) : undefined) ?? nonEmptyText(transportMessage) ?? '';
  return new ApiError(message, {
    errors: bodyErrors(body),
    status: response?.status,
    code: bodyCode(body),
    cancelled,
    response,
  });
}

function rawResponseOf(failure: unknown): RawResponse | undefined {
  if (!isObject(failure) || !isObject(failure.response)) return undefined;
  const r = failure.response;
  return typeof r.status === 'number' ? (r as unknown as RawResponse) : undefined;
}

function messageOf(failure: unknown): string | undefined {
  if (typeof failure === 'string') return nonEmptyText(failure);
  if (isObject(failure) || failure instanceof Error)
    return nonEmptyText((failure as { message?: unknown }).message);
  return undefined;
}

function flatten(errors: Record<string, unknown>): string[] {
  const out: string[] = [];
  for (const v of Object.values(errors)) {
    if (Array.isArray(v)) out.push(...v.filter((m): m is string => typeof m === 'string' && m !== ''));
    else if (typeof v === 'string' && v) out.push(v);
  }
  return out;
}

/**
 * The text to show for a failure. A failure that still carries the server's answer is read from
 * it: every field message, else the body's message, else the status line; otherwise the failure's
 * own message, else the fallback.
 */
export function errorText(failure: unknown, fallback = 'Operation failed'): string {
  const raw = rawResponseOf(failure);
  if (raw) {
    const body = raw.data;
    if (isObject(body)) {
      if (isObject(body.errors)) {
        const all = flatten(body.errors);
        if (all.length) return all.join(', ');
      }
      const m = nonEmptyText(body.message);
      if (m) return m;
    }
    if (raw.statusText) return `${raw.status}: ${raw.statusText}`;
  }
  return messageOf(failure) ?? fallback;
}

/** The first message of each field of a validation failure; empty for anything else. */
export function fieldErrors(failure: unknown): Record<string, string> {
  const raw = rawResponseOf(failure);
  const errors = bodyErrors(raw?.data) ?? (failure instanceof ApiError ? failure.errors : undefined);
  const out: Record<string, string> = {};
  if (!errors) return out;
  for (const [field, messages] of Object.entries(errors as Record<string, unknown>)) {
    const first = Array.isArray(messages) ? messages[0] : messages;
    if (typeof first === 'string') out[field] = first;
  }
  return out;
}
