import { afterEach, describe, expect, it } from 'vitest';
import { flushPromises, mount } from '@vue/test-utils';
import ElementPlus from 'element-plus';
import ConfirmHost from './ConfirmHost.vue';
import { confirmDialog, currentConfirm, dismissAllConfirms } from './confirm';
import { runSignOutHooks } from '@/core/lifecycle';

let host: ReturnType<typeof mount> | null = null;

function mountHost() {
  // Real transitions: the dialog reports a close as its leave animation starts.
  host = mount(ConfirmHost, {
    attachTo: document.body,
    global: { plugins: [ElementPlus], stubs: { transition: false } },
  });
  return host;
}

const button = (testId: string) => document.body.querySelector<HTMLElement>(`[data-testid="${testId}"]`)!;

afterEach(() => {
  host?.unmount();
  host = null;
  dismissAllConfirms();
  document.body.innerHTML = '';
});

describe('confirmation service', () => {
  it('shows one question at a time, in order, and resolves each with the answer', async () => {
    mountHost();
    const first = confirmDialog({
      header: 'Close tab?',
      message: 'Unsaved changes will be lost.',
      acceptLabel: 'Close',
      rejectLabel: 'Keep',
    });
    const second = confirmDialog({
      header: 'Remove User',
      message: "Are you sure you want to remove 'Asha'?",
      acceptLabel: 'Remove',
      severity: 'danger',
    });
    await flushPromises();

    expect(document.body.textContent).toContain('Close tab?');
    expect(document.body.textContent).not.toContain('Remove User');
    expect(button('confirm-accept').textContent?.trim()).toBe('Close');
    expect(button('confirm-reject').textContent?.trim()).toBe('Keep');
    button('confirm-reject').click();
    await expect(first).resolves.toBe(false);

    await flushPromises();
    expect(document.body.textContent).toContain("Are you sure you want to remove 'Asha'?");
    expect(button('confirm-reject').textContent?.trim()).toBe('Cancel');
    button('confirm-accept').click();
    await expect(second).resolves.toBe(true);
    expect(currentConfirm.value).toBeNull();
  });

  it('gives the create-dialog group the buttons "Cancel" and "Create"', async () => {
    mountHost();
    const answer = confirmDialog({
      group: 'create-dialog',
      header: 'Create route',
      message: '"North" will be saved as a new route.',
    });
    await flushPromises();
    expect(button('confirm-reject').textContent?.trim()).toBe('Cancel');
    expect(button('confirm-accept').textContent?.trim()).toBe('Create');
    button('confirm-accept').click();
    await expect(answer).resolves.toBe(true);
  });

  it('declines when the dialog is closed from its title bar, then shows the next question', async () => {
    mountHost();
    const first = confirmDialog({ header: 'Deactivate this item?', message: 'It leaves the point of sale.' });
    const second = confirmDialog({
      header: 'Activate this item?',
      message: 'It returns to the point of sale.',
    });
    await flushPromises();
    document.body.querySelector<HTMLElement>('.el-dialog__headerbtn')!.click();
    await expect(first).resolves.toBe(false);
    await flushPromises();
    expect(document.body.textContent).toContain('Activate this item?');
    button('confirm-accept').click();
    await expect(second).resolves.toBe(true);
  });

  it('declines every open question at sign-out', async () => {
    const a = confirmDialog({ header: 'A', message: 'a' });
    const b = confirmDialog({ header: 'B', message: 'b' });
    await runSignOutHooks();
    await expect(Promise.all([a, b])).resolves.toEqual([false, false]);
  });
});
