// A streamed answer of 20,000 pieces, in Chromium, into a task page that shows
// 1,000 items, and into the console's cockpit and runs tabs over 40 waiting
// sessions with their transcripts and traces: the longest main-thread task,
// render counts, and the total time against JSON.parse of the same frames,
// measured in the same run.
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
const OTHERS = 40;
const OTHER_ITEMS = 250;
const TRACE_EVENTS = 200;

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

type Page = 'chat' | 'console' | 'runs';

async function runBench(opts: {
  page: Page;
  pieces: number;
  existing: number;
  chunk: number;
  others?: number;
  traceEvents?: number;
  answer?: 'mixed' | 'long-lines';
}) {
  const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
  const css = readFileSync(join(outDir, 'bench.css'), 'utf8');
  await page.setContent(`<!doctype html><html lang="zh-CN"><head><style>${css}</style></head><body><div id="root"></div></body></html>`);
  await page.addScriptTag({ content: readFileSync(join(outDir, 'bench.js'), 'utf8') });
  // STREAM_TRACE=<file> records a Chromium trace of the run for a closer look.
  const trace = process.env.STREAM_TRACE;
  if (trace) await browser.startTracing(page, { path: trace.replace(/(\.json)?$/, `-${opts.page}$1`), categories: ['devtools.timeline', 'v8', 'disabled-by-default-devtools.timeline'] });
  const r = await page.evaluate((o) => (window as unknown as { runStreamBench: (x: typeof o) => Promise<any> }).runStreamBench(o), opts);
  if (trace) await browser.stopTracing();
  await page.close();
  return r;
}

/** The figures every page reports, as ratios against JSON.parse of the same frames. */
function report(title: string, r: any): number {
  const longest = Math.max(r.maxFrameMs, ...r.longTasks);
  const ratio = (ms: number) => (ms / r.parseMs).toFixed(1) + 'x';
  const lines = [
    `${title}: ${r.pieces} pieces, ${r.rowsShown} rows shown, drawn in ${r.frames} frames (JSON.parse of all frames: ${r.parseMs.toFixed(1)} ms)`,
    `  longest main-thread task   ${ratio(longest)} JSON.parse of all frames; under 50 ms: ${longest < LONG_TASK_MS ? 'yes' : 'no'}` +
      ` (${r.longTasks.length} long tasks; longest frame of fold and draw ${ratio(r.maxFrameMs)})`,
    `  total time                 ${ratio(r.totalMs)} JSON.parse of the same frames`,
    `  fold and draw, all frames  ${ratio(r.frameWorkMs)} JSON.parse of the same frames`,
    ...r.longTaskAt.map(
      (l: { ms: number; at: number; frame: number; frameMs: number; foldMs: number }) =>
        `  long task ${ratio(l.ms)} at ${(l.at * 100).toFixed(0)}% of the stream` +
        (l.frame >= 0 ? `, frame ${l.frame + 1} of ${r.frames}: fold ${ratio(l.foldMs)}, draw ${ratio(l.frameMs - l.foldMs)}` : ', outside a frame'),
    ),
  ];
  console.log(lines.join('\n'));
  return longest;
}

describe('stream-render benchmark', () => {
  it('streams 20,000 pieces into a page of 1,000 items', async () => {
    const r = await runBench({ page: 'chat', pieces: PIECES, existing: EXISTING, chunk: CHUNK });
    report('stream-render, task page', r);
    console.log(
      `  answer rows drawn per frame: at most ${r.maxParsesPerFrame}; tool lines redrawn: ${r.toolLineRenders}; view followed the answer: ${r.followedToEnd ? 'yes' : 'no'}`,
    );

    expect(r.rowsShown).toBe(EXISTING);
    expect(r.answerStreaming).toBe(false);
    expect(r.maxParsesPerFrame).toBe(1);
    expect(r.toolLineRenders).toBe(0);
    expect(r.followedToEnd).toBe(true);
  }, 300_000);

  it('streams an answer of very long lines into a page of 1,000 items', async () => {
    const r = await runBench({ page: 'chat', pieces: 0, existing: EXISTING, chunk: CHUNK, answer: 'long-lines' });
    report('stream-render, task page, very long lines', r);
    console.log(
      `  answer length ${r.answerLength} characters; answer rows drawn per frame: at most ${r.maxParsesPerFrame};` +
        ` longest parse of the answer ${(r.markdownMaxMs / r.parseMs).toFixed(1)}x JSON.parse of all frames`,
    );

    expect(r.answerLength).toBeGreaterThan(200_000);
    expect(r.answerStreaming).toBe(false);
    expect(r.maxParsesPerFrame).toBe(1);
  }, 300_000);

  it.each([
    // Every third waiting session runs too: the streaming one and those are the cockpit's rows.
    ['console', 'cockpit tab', Math.floor(OTHERS / 3) + 1],
    ['runs', 'runs tab', (OTHERS + 1) * TRACE_EVENTS],
  ] as const)('streams 20,000 pieces while the console shows its %s (%s) over 40 waiting sessions', async (page, tab, rows) => {
    const r = await runBench({ page, pieces: PIECES, existing: OTHER_ITEMS, chunk: CHUNK, others: OTHERS, traceEvents: TRACE_EVENTS });
    report(`stream-render, console ${tab}`, r);
    console.log(`  transcripts read per frame: at most ${r.maxScansPerFrame}; timeline rows redrawn: ${r.traceRowRenders}`);

    expect(r.rowsShown).toBe(rows);
    expect(r.answerStreaming).toBe(false);
    // Only the streaming session's transcript changes: it alone is read again.
    expect(r.maxScansPerFrame).toBe(1);
    // No trace changes during the stream: no timeline row is drawn again.
    expect(r.traceRowRenders).toBe(0);
  }, 300_000);
});
