import { beforeEach, describe, expect, it, vi } from 'vitest';
import { flushPromises, mount } from '@vue/test-utils';
import { createPinia, setActivePinia } from 'pinia';
import { createMemoryHistory, createRouter } from 'vue-router';
import ElementPlus from 'element-plus';
import { getAccessToken } from '@/core/api/credentials';
import InviteAcceptPage from './InviteAcceptPage.vue';

const post = vi.hoisted(() => vi.fn());
vi.mock('@/core/api/client', () => ({
  api: { post, get: vi.fn(async () => ({ data: { data: {} } })) },
  setDefaultAuthorization: vi.fn(),
}));

async function open(token: string) {
  const router = createRouter({
    history: createMemoryHistory(),
    routes: [
      { path: '/invite/accept', component: InviteAcceptPage },
      { path: '/', name: 'home', component: { template: '<p>home</p>' } },
      { path: '/login', component: { template: '<p>login</p>' } },
    ],
  });
  await router.push(`/invite/accept?token=${token}`);
  const wrapper = mount(InviteAcceptPage, { global: { plugins: [router, ElementPlus] } });
  await flushPromises();
  return { wrapper, router };
}

beforeEach(() => {
  setActivePinia(createPinia());
  localStorage.clear();
  post.mockReset();
});

describe('InviteAcceptPage', () => {
  it.each([63, 65, 0])('a token of %i characters is refused without asking the server', async (length) => {
    const { wrapper } = await open('a'.repeat(length));
    expect(post).not.toHaveBeenCalled();
    expect(wrapper.text()).toContain('Invitation invalid');
    expect(wrapper.text()).toContain('This invitation link is invalid or has expired.');
  });

  it('checks the password rules, then starts the session and opens home', async () => {
    const token = 'b'.repeat(64);
    post.mockImplementation(async (path: string) =>
      path === '/auth/invite/verify-token'
        ? { data: { data: { user: { name: 'New Staff', tenant_name: 'Demo Traders' } } } }
        : {
            data: {
              data: {
                token: 'acc',
                refresh_token: 'ref',
                user: {
                  id: 6,
                  name: 'New Staff',
                  email: 'n@demo.test',
                  phone: null,
                  tenant_id: 1,
                  is_owner: false,
                },
              },
            },
          },
    );
    const { wrapper, router } = await open(token);
    expect(wrapper.text()).toContain('Welcome, New Staff! Set your password to access Demo Traders.');

    const [pw, confirm] = wrapper.findAll('input');
    await pw.setValue('lowercase1');
    await wrapper.find('form').trigger('submit');
    expect(wrapper.text()).toContain('Must contain an uppercase letter');
    expect(wrapper.text()).toContain('Please confirm your password');
    expect(post).toHaveBeenCalledTimes(1);

    await pw.setValue('Welcome123');
    await confirm.setValue('Welcome123');
    await wrapper.find('form').trigger('submit');
    await flushPromises();
    expect(post).toHaveBeenLastCalledWith('/auth/invite/set-password', {
      token,
      password: 'Welcome123',
      password_confirmation: 'Welcome123',
    });
    expect(getAccessToken()).toBe('acc');
    expect(router.currentRoute.value.name).toBe('home');
  });
});
