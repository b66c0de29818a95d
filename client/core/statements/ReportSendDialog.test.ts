import { flushPromises, mount } from '@vue/test-utils';
import ElementPlus from 'element-plus';
import { describe, expect, it, vi } from 'vitest';
import ReportSendDialog from './ReportSendDialog.vue';
import { statementsQueuedText, type RecipientSummary } from './sendOutcome';

vi.mock('@/shared/notify', () => ({ toast: { error: vi.fn(), success: vi.fn() } }));

function open(
  preview: () => Promise<RecipientSummary>,
  send = vi.fn(async () => ({ queued: 2, skipped: [] })),
) {
  const wrapper = mount(ReportSendDialog, {
    props: { label: 'combined statement', preview, send, modelValue: true },
    global: { plugins: [ElementPlus], stubs: { transition: false } },
    attachTo: document.body,
  });
  const sendButton = () =>
    [...document.body.querySelectorAll('button')].find((b) => b.textContent?.trim() === 'Send')!;
  return { wrapper, send, sendButton };
}

describe('statement outcome wording', () => {
  it.each([
    [{ queued: 1, skipped: [] }, 'Queued 1 statement over WhatsApp'],
    [{ queued: 5, skipped: [{}, {}] }, 'Queued 5 statements over WhatsApp · 2 skipped (no WhatsApp number)'],
    [{ queued: 0, skipped: [] }, 'Queued 0 statements over WhatsApp'],
  ])('%j', (result, detail) => {
    expect(statementsQueuedText(result)).toEqual({ summary: 'Statements queued', detail });
  });
});

describe('ReportSendDialog', () => {
  it('counts recipients and sends only when someone can receive', async () => {
    const { wrapper, send, sendButton } = open(async () => ({
      both: 2,
      whatsapp_only: 1,
      email_only: 4,
      none: 1,
    }));
    await flushPromises();
    expect(document.body.textContent).toContain('Send combined statement Statements');
    expect(document.querySelector('[data-testid=send-recipients]')!.textContent).toBe('3');
    expect(document.querySelector('[data-testid=send-skipped]')!.textContent).toBe('5');
    sendButton().click();
    await flushPromises();
    expect(send).toHaveBeenCalledWith(['whatsapp']);
    expect(wrapper.emitted('sent')).toEqual([[{ queued: 2, skipped: [] }]]);
    expect(wrapper.emitted('update:modelValue')).toEqual([[false]]);
    wrapper.unmount();
  });

  it('keeps Send disabled with only e-mail or unreachable parties', async () => {
    const { wrapper, sendButton } = open(async () => ({ both: 0, whatsapp_only: 0, email_only: 3, none: 2 }));
    await flushPromises();
    expect(sendButton().disabled).toBe(true);
    wrapper.unmount();
  });

  it('closing while the summary loads sends nothing and ignores the late summary', async () => {
    let answer!: (s: RecipientSummary) => void;
    const { wrapper, send, sendButton } = open(() => new Promise((res) => (answer = res)));
    await flushPromises();
    expect(document.body.textContent).toContain('Loading statement summary…');
    expect(sendButton().disabled).toBe(true);
    await wrapper.setProps({ modelValue: false });
    answer({ both: 3, whatsapp_only: 0, email_only: 0, none: 0 });
    await flushPromises();
    expect(send).not.toHaveBeenCalled();
    expect(document.querySelector('[data-testid=send-recipients]')).toBeNull();
    wrapper.unmount();
  });

  it('a failed preview says so', async () => {
    const { wrapper } = open(() => Promise.reject(new Error('boom')));
    await flushPromises();
    expect(document.body.textContent).toContain('Could not load the summary. Try reopening.');
    wrapper.unmount();
  });
});
