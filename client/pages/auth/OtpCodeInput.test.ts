import { afterEach, describe, expect, it, vi } from 'vitest';
import { flushPromises, mount } from '@vue/test-utils';
import { createPinia, setActivePinia } from 'pinia';
import ElementPlus from 'element-plus';
import { useSessionStore } from '@/core/session/store';
import OtpCodeInput from './OtpCodeInput.vue';
import TwoFactorStep from './TwoFactorStep.vue';

vi.mock('@/core/api/client', () => ({ api: {}, setDefaultAuthorization: vi.fn() }));

function typeInto(cell: HTMLInputElement, text: string) {
  cell.value = text;
  cell.dispatchEvent(new Event('input'));
}

function paste(cell: HTMLInputElement, text: string) {
  const event = new Event('paste', { bubbles: true, cancelable: true }) as ClipboardEvent;
  Object.defineProperty(event, 'clipboardData', { value: { getData: () => text } });
  cell.dispatchEvent(event);
}

function codeField(modelValue = '') {
  const wrapper = mount(OtpCodeInput, {
    props: {
      modelValue,
      autofocus: false,
      'onUpdate:modelValue': (v: string) => wrapper.setProps({ modelValue: v }),
    },
    attachTo: document.body,
  });
  const cells = () => wrapper.findAll('input').map((w) => w.element as HTMLInputElement);
  return { wrapper, cells };
}

afterEach(() => {
  document.body.innerHTML = '';
});

describe('OtpCodeInput', () => {
  it('takes digits only and completes once, on the sixth digit', async () => {
    const { wrapper, cells } = codeField();
    typeInto(cells()[0], 'a');
    expect(cells()[0].value).toBe('');
    for (const [i, d] of [...'12345'].entries()) typeInto(cells()[i], d);
    expect(wrapper.emitted('complete')).toBeUndefined();
    typeInto(cells()[5], '6');
    await flushPromises();
    expect(wrapper.emitted('complete')).toEqual([['123456']]);
    expect(wrapper.props('modelValue')).toBe('123456');
    // Typing over a digit of a complete code does not submit again.
    typeInto(cells()[5], '7');
    expect(wrapper.emitted('complete')).toHaveLength(1);
  });

  it.each([
    ['a full code', '987 654', '987654', 1],
    ['a longer text', 'Code: 111222333', '111222', 1],
    ['a short code', '12 3', '123', 0],
  ])('a paste of %s fills the cells from the first', async (_label, text, code, completions) => {
    const { wrapper, cells } = codeField();
    paste(cells()[3], text);
    await flushPromises();
    expect(
      cells()
        .map((c) => c.value)
        .join(''),
    ).toBe(code);
    expect(wrapper.emitted('complete') ?? []).toHaveLength(completions);
  });

  it('empties when the form clears the code', async () => {
    const { wrapper, cells } = codeField('123456');
    await wrapper.setProps({ modelValue: '' });
    expect(cells().every((c) => c.value === '')).toBe(true);
  });
});

describe('TwoFactorStep', () => {
  it('the sixth digit and the button together verify the code once', async () => {
    setActivePinia(createPinia());
    const session = useSessionStore();
    session.twoFactorChallenge = { token: 'c1', channel: 'sms', expiresIn: 300 };
    let finish: (ok: boolean) => void = () => {};
    const verify = vi
      .spyOn(session, 'verifyTwoFactor')
      .mockImplementation(() => new Promise<boolean>((resolve) => (finish = resolve)));
    const wrapper = mount(TwoFactorStep, { global: { plugins: [ElementPlus] }, attachTo: document.body });
    expect(wrapper.text()).toContain('A verification code was sent via SMS.');

    const cells = wrapper.findAll('input').map((w) => w.element as HTMLInputElement);
    paste(cells[0], '123456');
    await wrapper.find('form').trigger('submit');
    await wrapper.find('[data-testid="verify-2fa"]').trigger('click');
    finish(true);
    await flushPromises();

    expect(verify).toHaveBeenCalledTimes(1);
    expect(verify).toHaveBeenCalledWith('123456');
    expect(wrapper.emitted('success')).toHaveLength(1);
  });

  it('a wrong code shows the error and empties the field', async () => {
    setActivePinia(createPinia());
    const session = useSessionStore();
    session.twoFactorChallenge = { token: 'c1', channel: 'email', expiresIn: 300 };
    vi.spyOn(session, 'verifyTwoFactor').mockImplementation(async () => {
      session.error = 'Invalid or expired code.';
      return false;
    });
    const wrapper = mount(TwoFactorStep, { global: { plugins: [ElementPlus] }, attachTo: document.body });
    paste(wrapper.find('input').element as HTMLInputElement, '000000');
    await flushPromises();
    expect(wrapper.text()).toContain('Invalid or expired code.');
    expect(wrapper.findAll('input').every((w) => (w.element as HTMLInputElement).value === '')).toBe(true);
  });
});
