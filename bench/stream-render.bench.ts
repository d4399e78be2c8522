// A streamed answer of 20,000 pieces into a task page that shows 1,000 items,
// in Chromium: the longest main-thread task, render counts, and the total time
// against JSON.parse of the same frames, measured in the same run.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { build } from 'vite';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { Browser } from 'playwright-core';
import { launchChromium } from '../tests/e2e/support/browser';
import config from './stream-render.vite';

const PIECES = 20_000;
const EXISTING = 1_000;
const CHUNK = 40;
const LONG_TASK_MS = 50;

let outDir = '';
let browser: Browser;

beforeAll(async () => {
  outDir = mkdtempSync(join(tmpdir(), 'stream-render-'));
  // The production build of React, as the shipped page runs it.
  const env = process.env.NODE_ENV;
  process.env.NODE_ENV = 'production';
  try {
    await build({ ...config, mode: 'production', build: { ...config.build, outDir } });
  } finally {
    process.env.NODE_ENV = env;
  }
  browser = await launchChromium();
}, 120_000);

afterAll(async () => {
  await browser?.close();
  if (outDir) rmSync(outDir, { recursive: true, force: true });
});

describe('stream-render benchmark', () => {
  it('streams 20,000 pieces into a page of 1,000 items', async () => {
    const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
    const css = readFileSync(join(outDir, 'bench.css'), 'utf8');
    await page.setContent(`<!doctype html><html lang="zh-CN"><head><style>${css}</style></head><body><div id="root"></div></body></html>`);
    await page.addScriptTag({ content: readFileSync(join(outDir, 'bench.js'), 'utf8') });
    // STREAM_TRACE=<file> records a Chromium trace of the run for a closer look.
    const trace = process.env.STREAM_TRACE;
    if (trace) await browser.startTracing(page, { path: trace, categories: ['devtools.timeline', 'v8', 'disabled-by-default-devtools.timeline'] });
    const r = await page.evaluate(
      (opts) => (window as unknown as { runStreamBench: (o: typeof opts) => Promise<any> }).runStreamBench(opts),
      { pieces: PIECES, existing: EXISTING, chunk: CHUNK },
    );
    if (trace) await browser.stopTracing();
    await page.close();

    const longest = Math.max(r.maxFrameMs, ...r.longTasks);
    const ratio = (ms: number) => (ms / r.parseMs).toFixed(1) + 'x';
    const lines = [
      `stream-render: ${r.pieces} pieces into ${r.rowsShown} shown rows, drawn in ${r.frames} frames (JSON.parse of all frames: ${r.parseMs.toFixed(1)} ms)`,
      `  longest main-thread task   ${ratio(longest)} JSON.parse of all frames; under 50 ms: ${longest < LONG_TASK_MS ? 'yes' : 'no'}` +
        ` (${r.longTasks.length} long tasks; longest frame of fold and draw ${ratio(r.maxFrameMs)})`,
      `  total time                 ${ratio(r.totalMs)} JSON.parse of the same frames`,
      `  fold and draw, all frames  ${ratio(r.frameWorkMs)} JSON.parse of the same frames`,
      ...r.longTaskAt.map(
        (l: { ms: number; at: number; frame: number; frameMs: number; foldMs: number }) =>
          `  long task ${ratio(l.ms)} at ${(l.at * 100).toFixed(0)}% of the stream` +
          (l.frame >= 0 ? `, frame ${l.frame + 1} of ${r.frames}: fold ${ratio(l.foldMs)}, draw ${ratio(l.frameMs - l.foldMs)}` : ', outside a frame'),
      ),
      `  answer rows drawn per frame: at most ${r.maxParsesPerFrame}; tool lines redrawn: ${r.toolLineRenders}; view followed the answer: ${r.followedToEnd ? 'yes' : 'no'}`,
    ];
    console.log(lines.join('\n'));

    expect(r.rowsShown).toBe(EXISTING);
    expect(r.answerStreaming).toBe(false);
    expect(r.maxParsesPerFrame).toBe(1);
    expect(r.toolLineRenders).toBe(0);
    expect(r.followedToEnd).toBe(true);
  }, 300_000);
});
