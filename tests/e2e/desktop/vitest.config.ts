import { fileURLToPath, URL } from 'node:url';
import { defineConfig } from 'vitest/config';

// Desktop end-to-end tests drive the real host; one file at a time, generous time-outs. They may
// import the client's plain modules (the slip builder) to check what the host was given.
export default defineConfig({
  resolve: { alias: { '@': fileURLToPath(new URL('../../../client', import.meta.url)) } },
  test: {
    root: fileURLToPath(new URL('../../..', import.meta.url)),
    include: ['tests/e2e/desktop/**/*.test.ts'],
    environment: 'node',
    fileParallelism: false,
    testTimeout: 90_000,
    hookTimeout: 90_000,
  },
});
