// The life of an idempotency key across save attempts: kept while the answer is uncertain and
// the body unchanged, so a resend can never make a second document.

/** The idempotency key of a save attempt and the body it was sent with. */
export interface PendingKey {
  key: string;
  body: string;
}

/**
 * The key for this attempt: the pending one while the body is the very one it was sent with (the
 * server may have saved it without the answer arriving), else a fresh one.
 */
export function keyFor(pending: PendingKey | null, body: string, fresh: () => string): PendingKey {
  return pending && pending.body === body ? pending : { key: fresh(), body };
}

/**
 * Whether a failed attempt's key is kept. No answer, a 5xx or a 409 say nothing certain about
 * whether the document was saved, so the next press must reuse the key; a refusal (4xx) means it
 * was not, and a corrected document is a new request.
 */
export function keepsKey(status: number): boolean {
  return status === 0 || status === 409 || status >= 500;
}
