import { defineConfig } from 'vitest/config';

// The event-fold benchmark: `npx vitest run --config bench/fold.config.ts`.
export default defineConfig({
  test: {
    environment: 'node',
    include: ['bench/fold.bench.ts'],
    testTimeout: 120_000,
  },
});
