// One page in WebKitGTK, the engine of the desktop window, driven by a small
// Python (GObject introspection) script: layout faults that only WebKit shows
// are checked here with the page's own measurements.
import { spawn } from 'node:child_process';
import { join } from 'node:path';
import { REPO_ROOT } from './kernel';
import type { XDisplay } from './desktop';

export interface WebKitStep {
  /** Milliseconds to wait before the step. */
  wait?: number;
  /** A script expression; its value comes back as JSON. */
  js: string;
  /** Evaluate again every 250 ms, for up to a minute, until the value is truthy. */
  until?: boolean;
  /** A PNG of the screen taken after the step. */
  shot?: string;
}

export interface WebKitResult {
  step: number;
  result?: unknown;
  error?: string;
}

const SCRIPT = join(REPO_ROOT, 'tests/e2e/support/webkit-page.py');

/** Opens `url` on `display` with `token` stored, runs the steps in order and answers their results. */
export async function runInWebKit(display: XDisplay, url: string, token: string, steps: WebKitStep[]): Promise<WebKitResult[]> {
  // Debian's interpreter, where the GObject bindings live (not a pyenv one).
  const child = spawn('/usr/bin/python3', [SCRIPT, url, token], { env: display.env, stdio: ['pipe', 'pipe', 'pipe'] });
  let out = '';
  let err = '';
  child.stdout.setEncoding('utf8').on('data', (d: string) => (out += d));
  child.stderr.setEncoding('utf8').on('data', (d: string) => (err += d));
  child.stdin.end(steps.map((s) => JSON.stringify(s)).join('\n') + '\n');
  const code = await new Promise<number | null>((resolve) => child.once('exit', resolve));
  const results = out
    .split('\n')
    .filter((l) => l.startsWith('{'))
    .map((l) => JSON.parse(l) as WebKitResult);
  if (code !== 0 || results.length < steps.length) {
    throw new Error(`WebKit page ended with ${code} after ${results.length} of ${steps.length} steps:\n${out}\n${err.slice(-2000)}`);
  }
  return results;
}
