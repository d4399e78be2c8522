// A reporter that records every failure the moment it is known: a line on
// standard error and the whole error in a file, which scripts/test prints when
// a suite fails (named in a Vitest configuration as [this file, { path }]).
// Vitest's own report comes at the end of a file or of the run,
// and is lost when the run's process dies first; this one is already written.
import { appendFileSync, mkdirSync, writeFileSync } from 'node:fs';
import { dirname, relative, resolve } from 'node:path';
import { stripVTControlCharacters } from 'node:util';
import type { Reporter, TestCase, TestModule, TestRunEndReason, Vitest } from 'vitest/node';

/** An error as Vitest hands it over from a worker. */
interface ReportedError {
  message?: string;
  stack?: string;
  diff?: string;
  cause?: unknown;
}

/** The test runner's own frames say nothing about a failure. */
const runnerFrame = /^\s+at .*(node_modules\/(@vitest|vitest)\/|node:internal\/|new Promise \(<anonymous>\))/;

function describeError(error: ReportedError, depth = 0): string {
  const head = error.stack?.includes(error.message ?? '') ? error.stack : [error.message, error.stack].filter(Boolean).join('\n');
  const parts = [(head ?? String(error)).split('\n').filter((line) => !runnerFrame.test(line)).join('\n')];
  if (error.diff) parts.push(error.diff);
  if (error.cause && typeof error.cause === 'object' && depth < 3) {
    const cause = describeError(error.cause as ReportedError, depth + 1);
    parts.push(cause.startsWith('Caused by') ? cause : `Caused by: ${cause}`);
  }
  return stripVTControlCharacters(parts.join('\n'));
}

/** The first line of an error, for the one-line note on standard error. */
function firstLine(error: ReportedError | undefined): string {
  return stripVTControlCharacters(error?.message ?? '').split('\n')[0].slice(0, 400);
}

/**
 * A write to a worker whose process is gone: the worker's end already shows
 * up as "Worker exited unexpectedly", so this is no reason to lose the run.
 */
export function isBrokenWorkerPipe(error: unknown): boolean {
  const code = (error as NodeJS.ErrnoException | undefined)?.code;
  return code === 'EPIPE' || code === 'ERR_IPC_CHANNEL_CLOSED';
}

export default class FailureLog implements Reporter {
  private root = process.cwd();
  private path: string;
  /** Tests that started, by id, until their result comes. */
  private readonly running = new Map<string, TestCase>();

  /** `path` is taken from the project's root. */
  constructor(options: { path: string }) {
    this.path = options.path;
  }

  onInit(vitest: Vitest): void {
    this.root = vitest.config.root;
    this.path = resolve(this.root, this.path);
    mkdirSync(dirname(this.path), { recursive: true });
    writeFileSync(this.path, '');
    // Without a listener Node ends the run's process on any uncaught error,
    // before any report is printed. A broken pipe to a dead worker is noted
    // and the run goes on; anything else is recorded and then ends the run.
    process.on('uncaughtException', (error) => {
      if (isBrokenWorkerPipe(error)) {
        this.record(`a test worker's pipe broke (the worker had ended): ${describeError(error)}`);
        return;
      }
      this.record(`the test run's own process failed: ${describeError(error)}`);
      process.stderr.write(`${describeError(error)}\n`);
      process.exit(1);
    });
  }

  onTestCaseReady(test: TestCase): void {
    this.running.set(test.id, test);
  }

  onTestCaseResult(test: TestCase): void {
    this.running.delete(test.id);
    const result = test.result();
    if (result.state !== 'failed') return;
    const errors: ReadonlyArray<ReportedError> = result.errors ?? [];
    process.stderr.write(`✗ ${this.nameOf(test)}: ${firstLine(errors[0])}\n`);
    this.record(`FAIL ${this.nameOf(test)}\n${errors.map((e) => describeError(e)).join('\n\n')}`);
  }

  onTestModuleEnd(module: TestModule): void {
    const errors: ReadonlyArray<ReportedError> = module.errors();
    if (errors.length === 0) return;
    const file = relative(this.root, module.moduleId);
    process.stderr.write(`✗ ${file}: ${firstLine(errors[0])}\n`);
    this.record(`FAIL ${file} (outside any test)\n${errors.map((e) => describeError(e)).join('\n\n')}`);
  }

  onTestRunEnd(_modules: ReadonlyArray<TestModule>, unhandled: ReadonlyArray<ReportedError>, reason: TestRunEndReason): void {
    for (const error of unhandled) this.record(`UNHANDLED ${describeError(error)}`);
    // A test that started and never ended had its worker die under it.
    for (const test of this.running.values()) {
      if (test.result().state === 'pending') this.record(`UNFINISHED ${this.nameOf(test)}: it was running when its worker ended`);
    }
    if (reason === 'interrupted') this.record('the run was interrupted');
  }

  private nameOf(test: TestCase): string {
    return `${relative(this.root, test.module.moduleId)} > ${test.fullName}`;
  }

  private record(text: string): void {
    appendFileSync(this.path, `${text}\n\n`);
  }
}
