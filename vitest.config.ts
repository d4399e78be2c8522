import { defineConfig } from 'vitest/config';
import react from '@vitejs/plugin-react';

export default defineConfig({
  plugins: [react()],
  test: {
    environment: 'jsdom',
    include: ['shared/**/*.test.ts', 'desktop/src/**/*.test.{ts,tsx}'],
    exclude: ['**/node_modules/**', '**/dist/**'],
    setupFiles: ['desktop/src/test-setup.ts'],
    // Each file in a process of its own: a test that ends its process ends
    // only its own worker, never the run that reports on it.
    pool: 'forks',
    // scripts/test prints the failure log when this suite fails.
    reporters: ['default', ['./tests/e2e/support/failure-log.ts', { path: 'test-artifacts/unit-failures.log' }]],
  },
});
