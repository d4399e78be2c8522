// The task page in WebKitGTK, the desktop window's engine, against the stand-in
// kernel: nothing in the transcript column is wider than the column, with one
// short prompt and with long unbroken lines (a path, an address, code), which
// wrap or scroll inside their own block. Chromium lays these out differently,
// so this runs where the desktop window does.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { screenshotPath } from './support/artifacts';
import { startDisplay, type XDisplay } from './support/desktop';
import { chooseDemoMode, pairToken, startKernelWhenFree, type RunningKernel } from './support/kernel';
import { serveDist, type StaticServer } from './support/static-server';
import { runInWebKit, type WebKitStep } from './support/webkit';

let server: StaticServer;
let kernel: RunningKernel;
let display: XDisplay;
let token = '';

beforeAll(async () => {
  server = await serveDist(process.env.TIDEWRIGHT_E2E_DIST || undefined);
  kernel = await startKernelWhenFree({ allowedOrigins: [server.url] });
  token = await pairToken(kernel);
  await chooseDemoMode(kernel, token);
  display = await startDisplay('1400x900x24');
}, 180_000);

afterAll(async () => {
  await display?.stop();
  await kernel?.stop();
  await server?.close();
});

/** Types `text` into the field and presses Enter, as the page's own handlers see it. */
const send = (selector: string, text: string) => `(() => {
  const field = document.querySelector(${JSON.stringify(selector)});
  if (!field) return false;
  const proto = field instanceof HTMLTextAreaElement ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype;
  Object.getOwnPropertyDescriptor(proto, 'value').set.call(field, ${JSON.stringify(text)});
  field.dispatchEvent(new Event('input', { bubbles: true }));
  field.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true, cancelable: true }));
  return true;
})()`;

/** True once `answers` answers have finished streaming. */
const answered = (answers: number) =>
  `document.querySelectorAll('.chat-row-assistant').length >= ${answers} && !document.querySelector('.stream-caret')`;

/**
 * The column's sideways overflow, the elements whose box leaves its content
 * box, and the unclipped elements whose content is wider than they are.
 */
const MEASURE = `(() => {
  const col = document.querySelector('.chat-scroll');
  const cs = getComputedStyle(col);
  const box = col.getBoundingClientRect();
  const left = box.left + parseFloat(cs.paddingLeft) - 0.5;
  const right = box.left + col.clientWidth - parseFloat(cs.paddingRight) + 0.5;
  const name = (e) => e.tagName.toLowerCase() + '.' + String(e.className).trim().replace(/\\s+/g, '.');
  const outside = [];
  const spilling = [];
  for (const e of col.querySelectorAll('*')) {
    const b = e.getBoundingClientRect();
    if (b.width === 0) continue;
    if (b.left < left || b.right > right) outside.push(name(e));
    const s = getComputedStyle(e);
    const clips = s.overflowX !== 'visible' || /paint|content|strict/.test(s.contain);
    if (!clips && e.clientWidth > 0 && e.scrollWidth > e.clientWidth + 1) spilling.push(name(e));
  }
  return { scrollWidth: col.scrollWidth, clientWidth: col.clientWidth, outside, spilling };
})()`;

const LONG_PROMPT =
  '请看 /home/user/projects/tidewright/' +
  'a-very-long-directory-name/'.repeat(10) +
  'index.ts 和 https://example.com/' +
  'q'.repeat(160) +
  ' 以及 `' +
  'x'.repeat(140) +
  '`';

describe('the task page in WebKit', () => {
  it('is never wider than its column, with one short prompt and with long unbroken lines', async () => {
    const steps: WebKitStep[] = [
      // Paired, and the configuration loaded (the demo model's badge) with demo mode chosen (no gate notice).
      {
        js: `!!document.querySelector('.home-input') && !!document.querySelector('.statusbar .demo-badge') && !document.querySelector('.home-foot-nomodel')`,
        until: true,
      },
      { js: send('.home-input', 'hello') },
      { js: answered(1), until: true },
      { wait: 800, js: MEASURE, shot: screenshotPath('webkit-task-short') },
      { js: send('.ctx-input', LONG_PROMPT) },
      { js: answered(2), until: true },
      { wait: 800, js: `document.querySelector('.chat-row-user:last-of-type, .chat-row-user')?.scrollIntoView(), true` },
      { wait: 300, js: MEASURE, shot: screenshotPath('webkit-task-long') },
    ];
    const results = await runInWebKit(display, server.url + '/', token, steps);
    for (const r of results) expect(r.error, `step ${r.step}`).toBeUndefined();
    for (const at of [3, 7]) {
      expect(results[at].result).toEqual({
        scrollWidth: (results[at].result as { clientWidth: number }).clientWidth,
        clientWidth: expect.any(Number),
        outside: [],
        spilling: [],
      });
    }
  }, 180_000);
});
