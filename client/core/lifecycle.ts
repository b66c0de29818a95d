// Session life-cycle hooks. Pieces that hold tenant-scoped state (answer caches, the on-device
// store, workspace tabs) register here; the session store runs them, so none of them needs to
// know about the others.

type Hook = () => void | Promise<void>;

const signOutHooks: Hook[] = [];
const tenantChangeHooks: Hook[] = [];

function add(list: Hook[], hook: Hook): () => void {
  list.push(hook);
  return () => {
    const at = list.indexOf(hook);
    if (at >= 0) list.splice(at, 1);
  };
}

async function runAll(list: Hook[]): Promise<void> {
  for (const hook of [...list]) {
    try {
      await hook();
    } catch (e) {
      console.error(e);
    }
  }
}

/** Runs at every sign-out (`clearAuth`): forget everything that belonged to the tenant. */
export function onSignOut(hook: Hook): () => void {
  return add(signOutHooks, hook);
}

/** Runs when a session starts for a different tenant than the one held before. */
export function onTenantChange(hook: Hook): () => void {
  return add(tenantChangeHooks, hook);
}

export function runSignOutHooks(): Promise<void> {
  return runAll(signOutHooks);
}

export function runTenantChangeHooks(): Promise<void> {
  return runAll(tenantChangeHooks);
}
