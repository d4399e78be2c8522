import { defineConfig } from 'vitest/config';

// The stream-render benchmark: `npx vitest run --config bench/stream-render.config.ts`.
export default defineConfig({
  test: {
    environment: 'node',
    include: ['bench/stream-render.bench.ts'],
    testTimeout: 300_000,
    hookTimeout: 120_000,
  },
});
