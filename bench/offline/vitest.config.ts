import { fileURLToPath, URL } from 'node:url';
import { defineConfig } from 'vitest/config';

// The offline layer's figures through the real host; never part of ./test.sh.
export default defineConfig({
  test: {
    root: fileURLToPath(new URL('../..', import.meta.url)),
    include: ['bench/offline/**/*.run.ts'],
    environment: 'node',
    testTimeout: 1_800_000,
    hookTimeout: 1_800_000,
  },
});
