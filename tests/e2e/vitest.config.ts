import { defineConfig } from 'vitest/config';

// Browser and desktop tests: real processes, so one file at a time and long time-outs.
export default defineConfig({
  test: {
    environment: 'node',
    include: ['tests/e2e/**/*.e2e.ts'],
    fileParallelism: false,
    testTimeout: 60_000,
    hookTimeout: 60_000,
    // Each file in a process of its own, apart from the run that reports:
    // the tests start and signal processes, and one of those signals gone
    // astray ends a worker, never the report.
    pool: 'forks',
    // scripts/test prints the failure log when this suite fails.
    reporters: ['default', ['./tests/e2e/support/failure-log.ts', { path: 'test-artifacts/e2e-failures.log' }]],
  },
});
