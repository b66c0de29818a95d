// Test support: a desktop bridge whose commands are answered by the test, with every call kept.
export type CommandHandler = (args: Record<string, unknown>) => unknown;

export interface FakeBridge {
  calls: { command: string; args: Record<string, unknown> }[];
  on(command: string, handler: CommandHandler): void;
  remove(): void;
}

/** A desktop bridge as the main window sees it (`label` names another window). */
export function installFakeBridge(handlers: Record<string, CommandHandler> = {}, label = 'main'): FakeBridge {
  const table = new Map(Object.entries(handlers));
  const calls: FakeBridge['calls'] = [];
  window.__TULVAR_WINDOW__ = label;
  window.__TULVAR__ = {
    async invoke<T>(command: string, args: Record<string, unknown> = {}): Promise<T> {
      calls.push({ command, args });
      const handler = table.get(command);
      if (!handler) throw `no fake for ${command}`;
      return (await handler(args)) as T;
    },
    listen: () => () => {},
  };
  return {
    calls,
    on: (command, handler) => void table.set(command, handler),
    remove: () => {
      delete window.__TULVAR__;
      delete window.__TULVAR_WINDOW__;
    },
  };
}

/** An in-memory outbox answering the sale_* commands as the host does. */
export function fakeOutbox() {
  interface Row {
    seq: number;
    localId: string;
    idempotencyKey: string;
    payload: unknown;
    status: 'pending' | 'failed' | 'synced';
    error: string | null;
    serverInvoiceId: string | null;
    createdAt: string;
    version: number;
    inFlight: boolean;
  }
  const rows: Row[] = [];
  let seq = 0;
  const view = (r: Row) => {
    const { seq, ...row } = r;
    void seq;
    return { ...row };
  };
  const find = (args: Record<string, unknown>) => rows.find((r) => r.localId === args.localId);
  const open = (args: Record<string, unknown>) => {
    const r = find(args);
    if (!r || r.status === 'synced') throw 'Sale not found or already invoiced.';
    if (r.inFlight)
      throw 'Sale was sent to the server and waits for its answer; it cannot be changed or removed until then.';
    return r;
  };
  const versionMatches = (r: Row, args: Record<string, unknown>) =>
    args.version === undefined || args.version === r.version;
  return {
    rows,
    handlers: {
      sale_enqueue: (a: Record<string, unknown>) => {
        if (!find(a))
          rows.push({
            seq: ++seq,
            localId: a.localId as string,
            idempotencyKey: a.idempotencyKey as string,
            payload: a.payload,
            status: 'pending',
            error: null,
            serverInvoiceId: null,
            createdAt: '2025-06-01 10:00:00',
            version: 1,
            inFlight: false,
          });
        return null;
      },
      sale_pending: () => rows.filter((r) => r.status === 'pending').map(view),
      sale_list: (a: Record<string, unknown>) =>
        rows.filter((r) => (a.statuses as string[]).includes(r.status)).map(view),
      sale_counts: () => ({
        pending: rows.filter((r) => r.status === 'pending').length,
        failed: rows.filter((r) => r.status === 'failed').length,
      }),
      sale_claim: (a: Record<string, unknown>) => {
        const r = find(a);
        if (!r || r.status === 'synced') return null;
        Object.assign(r, { inFlight: true, status: 'pending' });
        return view(r);
      },
      sale_update: (a: Record<string, unknown>) => {
        const r = open(a);
        Object.assign(r, { payload: a.payload, status: 'pending', error: null, version: r.version + 1 });
        return null;
      },
      sale_delete: (a: Record<string, unknown>) => {
        rows.splice(rows.indexOf(open(a)), 1);
        return null;
      },
      sale_mark_synced: (a: Record<string, unknown>) => {
        const r = find(a);
        if (r && versionMatches(r, a))
          Object.assign(r, {
            status: 'synced',
            error: null,
            serverInvoiceId: a.serverInvoiceId ?? null,
            inFlight: false,
          });
        return null;
      },
      sale_mark_failed: (a: Record<string, unknown>) => {
        const r = find(a);
        if (r && versionMatches(r, a))
          Object.assign(r, { status: 'failed', error: a.error, inFlight: false });
        return null;
      },
    } satisfies Record<string, CommandHandler>,
  };
}
