// Idempotency keys kept per action and document until the call succeeds, so a retry after a lost
// answer is applied once.
export function keptKeys() {
  const keys = new Map<string, string>();
  return {
    keyFor(action: string, id: number | string): string {
      const slot = `${action}:${id}`;
      let key = keys.get(slot);
      if (!key) {
        key = crypto.randomUUID();
        keys.set(slot, key);
      }
      return key;
    },
    release(action: string, id: number | string): void {
      keys.delete(`${action}:${id}`);
    },
  };
}
