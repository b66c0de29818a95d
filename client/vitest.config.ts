import { fileURLToPath, URL } from 'node:url';
import { defineConfig } from 'vitest/config';
import vue from '@vitejs/plugin-vue';

const root = fileURLToPath(new URL('.', import.meta.url));

export default defineConfig({
  root,
  plugins: [vue()],
  resolve: { alias: { '@': root } },
  test: {
    environment: 'jsdom',
    include: ['**/*.test.ts'],
    exclude: ['dist/**', 'node_modules/**'],
    // Element Plus service modules import their CSS; Vite must transform them, not Node.
    server: { deps: { inline: ['element-plus'] } },
  },
});
