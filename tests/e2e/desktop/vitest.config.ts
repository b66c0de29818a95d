import { fileURLToPath, URL } from 'node:url';
import { defineConfig } from 'vitest/config';

// Desktop end-to-end tests drive the real host; one file at a time, generous time-outs.
export default defineConfig({
  test: {
    root: fileURLToPath(new URL('../../..', import.meta.url)),
    include: ['tests/e2e/desktop/**/*.test.ts'],
    environment: 'node',
    fileParallelism: false,
    testTimeout: 90_000,
    hookTimeout: 90_000,
  },
});
