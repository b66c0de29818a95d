// Handles for the desktop end-to-end tests, present only in a client built with
// VITE_TULVAR_E2E=1. Sales are queued through the outbox itself until a screen queues them.
import { useConnectionStore } from '@/core/api/connection';
import { ResourceClient } from '@/core/api/resource';
import { SalesOutbox } from '@/core/outbox/salesOutbox';
import { useSessionStore } from '@/core/session/store';
import { activeStoreTenant } from './activeStore';
import { SyncEngine } from './syncEngine';

declare global {
  interface Window {
    __TULVAR_TEST__?: Record<string, unknown>;
  }
}

export function installTestHooks(): void {
  window.__TULVAR_TEST__ = {
    SalesOutbox,
    SyncEngine,
    activeStoreTenant,
    resource: (name: string) => new ResourceClient(name),
    session: () => useSessionStore(),
    connection: () => useConnectionStore(),
  };
}
