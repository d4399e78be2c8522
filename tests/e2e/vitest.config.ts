import { defineConfig } from 'vitest/config';

// Browser and desktop tests: real processes, so one file at a time and long time-outs.
export default defineConfig({
  test: {
    environment: 'node',
    include: ['tests/e2e/**/*.e2e.ts'],
    fileParallelism: false,
    testTimeout: 60_000,
    hookTimeout: 60_000,
  },
});
