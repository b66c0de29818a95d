// The confirmation service: screens ask a question and await true (accepted) or false.
// Requests queue up and ConfirmHost, mounted once by the root component, shows them one at a time.
import { computed, shallowReactive } from 'vue';
import { onSignOut } from '@/core/lifecycle';

export type ConfirmSeverity = 'info' | 'warn' | 'danger';

export interface ConfirmOptions {
  header: string;
  message: string;
  acceptLabel?: string;
  rejectLabel?: string;
  severity?: ConfirmSeverity;
  /** "create-dialog" is the group of in-place creation; its buttons read "Cancel" and "Create". */
  group?: string;
}

export interface ConfirmRequest {
  id: number;
  header: string;
  message: string;
  acceptLabel: string;
  rejectLabel: string;
  severity: ConfirmSeverity;
  group: string;
  resolve: (accepted: boolean) => void;
}

export const CREATE_DIALOG_GROUP = 'create-dialog';

const queue = shallowReactive<ConfirmRequest[]>([]);
let nextId = 1;

/** The request on screen now, or null. */
export const currentConfirm = computed<ConfirmRequest | null>(() => queue[0] ?? null);

export function confirmDialog(options: ConfirmOptions): Promise<boolean> {
  const group = options.group ?? 'default';
  const creating = group === CREATE_DIALOG_GROUP;
  return new Promise<boolean>((resolve) => {
    queue.push({
      id: nextId++,
      header: options.header,
      message: options.message,
      acceptLabel: options.acceptLabel ?? (creating ? 'Create' : 'Confirm'),
      rejectLabel: options.rejectLabel ?? 'Cancel',
      severity: options.severity ?? 'info',
      group,
      resolve,
    });
  });
}

/** Answers the request on screen and brings up the next one. */
export function answerConfirm(id: number, accepted: boolean): void {
  const index = queue.findIndex((r) => r.id === id);
  if (index < 0) return;
  const [request] = queue.splice(index, 1);
  request.resolve(accepted);
}

/** Declines every open question; a question about the tenant's data must not outlive the session. */
export function dismissAllConfirms(): void {
  for (const request of queue.splice(0)) request.resolve(false);
}

onSignOut(dismissAllConfirms);
