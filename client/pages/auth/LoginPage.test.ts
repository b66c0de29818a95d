import { describe, expect, it, vi } from 'vitest';
import { flushPromises, mount } from '@vue/test-utils';
import { createPinia, setActivePinia } from 'pinia';
import { createMemoryHistory, createRouter } from 'vue-router';
import ElementPlus from 'element-plus';
import LoginPage from './LoginPage.vue';

const post = vi.hoisted(() => vi.fn());
vi.mock('@/core/api/client', () => ({
  api: { post, get: vi.fn() },
  setDefaultAuthorization: vi.fn(),
}));

describe('LoginPage', () => {
  it('"Continue" on the identifier step puts the cursor in the password field', async () => {
    setActivePinia(createPinia());
    post.mockResolvedValue({
      data: { data: { matches: [{ tenant_id: 1, business_name: 'Demo Traders', has_password: true }] } },
    });
    const router = createRouter({
      history: createMemoryHistory(),
      routes: [{ path: '/login', component: LoginPage }],
    });
    await router.push('/login');
    const wrapper = mount(LoginPage, { global: { plugins: [router, ElementPlus] }, attachTo: document.body });

    await wrapper.find('[data-testid=identifier]').setValue('owner@demo.test');
    await wrapper.find('form').trigger('submit');
    await flushPromises();

    expect(post).toHaveBeenCalledWith('/auth/lookup-identity', { identifier: 'owner@demo.test' });
    expect(document.activeElement?.getAttribute('data-testid')).toBe('password');
    wrapper.unmount();
  });
});
