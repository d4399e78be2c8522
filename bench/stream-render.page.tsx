// The stream-render benchmark page: the task page showing 1,000 transcript
// items receives a streamed answer of 20,000 pieces. Pieces arrive in network
// chunks, are folded by the store's reducer and drawn once per animation
// frame, as the store does. `window.runStreamBench()` reports frame times,
// long tasks, render counts and a JSON.parse baseline of the same frames.
import { flushSync } from 'react-dom';
import { createRoot, type Root } from 'react-dom/client';
import type { KernelEvent } from '@tidewright/shared/types';
import { lightTheme, themeToCssVars } from '@tidewright/shared/theme';
import { AppContext, type AppState } from '../desktop/src/state/store';
import { INITIAL_CONVERSATION, type ChatItem, type ConversationState } from '../desktop/src/state/conversation-types';
import { foldEvents, type ReceivedEvent } from '../desktop/src/state/fold';
import { ChatView } from '../desktop/src/components/ChatView';
import '../desktop/src/styles/base.css';
import '../desktop/src/styles/frame.css';
import '../desktop/src/styles/controls.css';
import { counts } from './stream-render.counters';

const SESSION = 'bench';

function pieceText(i: number): string {
  const k = i % 400;
  if (k === 100) return '\n\n```ts\n';
  if (k > 100 && k < 110) return `const v${i} = compute(${i});\n`;
  if (k === 110) return '```\n\n';
  if (k === 200) return '\n\n- ';
  if (k > 200 && k < 206) return `item ${i} with \`code\`\n- `;
  if (k === 206) return 'last item\n\n';
  if (k === 300) return '\n\n## Section ' + i + '\n\n';
  if (i % 15 === 14) return `**step ${i}** is *done*.\n\n`;
  return `piece ${i} of the answer `;
}

function initialItems(n: number): ChatItem[] {
  const items: ChatItem[] = [];
  for (let i = 0; i < n; i++) {
    const id = `h-${i}`;
    switch (i % 5) {
      case 0:
        items.push({ id, ts: i * 1000, kind: 'user', text: `请检查第 ${i} 个模块的构建` });
        break;
      case 1:
        items.push({
          id,
          ts: i,
          kind: 'tool',
          card: {
            call_id: `call-${i}`,
            tool: i % 2 ? 'write_file' : 'run_command',
            args_preview: JSON.stringify({ path: `src/mod${i}.ts`, command: `npm test -- mod${i}` }),
            status: 'ok',
            result_preview: `ok ${i}\nline two\nline three`,
            duration_ms: 120 + i,
            expanded: false,
          },
        });
        break;
      case 2:
        items.push({
          id,
          ts: i,
          kind: 'assistant',
          streaming: false,
          text: `## Result ${i}\n\nThe module **${i}** builds. Run \`npm test\` next.\n\n- first\n- second\n\n\`\`\`sh\nnpm run build\n\`\`\``,
        });
        break;
      case 3:
        items.push({
          id,
          ts: i,
          kind: 'plan',
          plan: { key: `k-${i}`, turnId: `turn-${i}`, collapsed: false, steps: [{ text: 'read', done: true }, { text: 'fix', done: false }] },
        });
        break;
      default:
        items.push({ id, ts: i, kind: 'status', text: `status ${i}` });
    }
  }
  return items;
}

const noop = () => {};
const anoop = async () => {};

function appState(conv: ConversationState): AppState {
  return {
    ...conv,
    view: 'chat',
    activeSessionId: SESSION,
    sessions: [{ session_id: SESSION, title: 'stream bench', created_at: '', message_count: 0 }],
    items: conv.itemsBySession[SESSION] ?? [],
    running: true,
    groups: [],
    health: null,
    config: { model: { provider: 'openai', id: 'gpt-4.1' } },
    send: anoop,
    interrupt: anoop,
    interruptSession: anoop,
    respondApproval: anoop,
    loadGroups: anoop,
    setView: noop,
    toggleToolCard: noop,
    togglePlan: noop,
    togglePlanStep: noop,
  } as unknown as AppState;
}

function draw(root: Root, conv: ConversationState) {
  flushSync(() =>
    root.render(
      <AppContext.Provider value={appState(conv)}>
        <ChatView />
      </AppContext.Provider>,
    ),
  );
}

const nextFrame = () => new Promise<void>((r) => requestAnimationFrame(() => r()));

export interface BenchOptions {
  pieces: number;
  existing: number;
  /** Pieces per network chunk. */
  chunk: number;
}

async function runStreamBench({ pieces, existing, chunk }: BenchOptions) {
  for (const [k, v] of Object.entries(themeToCssVars(lightTheme))) document.documentElement.style.setProperty(k, v);
  document.documentElement.setAttribute('data-theme', 'light');

  const texts: string[] = [];
  for (let i = 0; i < pieces; i++) {
    texts.push(JSON.stringify({ jsonrpc: '2.0', method: 'event', params: { kind: 'assistant_delta', session_id: SESSION, text: pieceText(i) } }));
  }

  // Baseline: JSON.parse of the same frames, median of five.
  const parseRuns: number[] = [];
  let sink = 0;
  for (let r = 0; r < 5; r++) {
    const t = performance.now();
    for (const s of texts) sink += (JSON.parse(s) as { params: { text: string } }).params.text.length;
    parseRuns.push(performance.now() - t);
  }
  parseRuns.sort((a, b) => a - b);
  const parseMs = parseRuns[2];

  const host = document.getElementById('root')!;
  host.style.cssText = 'height:100vh;display:flex;flex-direction:column';
  const root = createRoot(host);
  let conv: ConversationState = { ...INITIAL_CONVERSATION, itemsBySession: { [SESSION]: initialItems(existing) } };
  draw(root, conv);
  // Show every existing item, not only the newest page.
  for (let b = host.querySelector<HTMLButtonElement>('.load-earlier'); b; b = host.querySelector('.load-earlier')) {
    flushSync(() => b!.click());
  }
  const rowsShown = host.querySelectorAll('.chat-row').length;
  // The page already shows them: their entrances have ended.
  while (document.getAnimations().some((a) => a.playState === 'running' && a.effect?.getComputedTiming().endTime !== Infinity)) {
    await nextFrame();
  }
  await nextFrame();

  const longTasks: { start: number; duration: number }[] = [];
  const observer = new PerformanceObserver((list) => {
    for (const e of list.getEntries()) longTasks.push({ start: e.startTime, duration: e.duration });
  });
  observer.observe({ type: 'longtask' });

  counts.markdownParses = 0;
  counts.toolLineRenders = 0;
  const frameMs: number[] = [];
  const frameAt: number[] = [];
  const foldMs: number[] = [];
  const parsesPerFrame: number[] = [];
  const pending: ReceivedEvent[] = [];
  let produced = 0;
  let producing = true;

  const start = performance.now();
  const startMark = start;
  const produce = () => {
    const end = Math.min(produced + chunk, pieces);
    for (; produced < end; produced++) pending.push({ event: JSON.parse(texts[produced]).params as KernelEvent, at: Date.now() });
    if (produced < pieces) {
      setTimeout(produce, 0);
    } else {
      pending.push({ event: { kind: 'turn_end', session_id: SESSION, turn_id: 't', cost_usd: 0.01, duration_ms: 1 } as KernelEvent, at: Date.now() });
      producing = false;
    }
  };
  setTimeout(produce, 0);

  await new Promise<void>((resolve) => {
    const frame = () => {
      if (pending.length > 0) {
        const t = performance.now();
        const parsesBefore = counts.markdownParses;
        conv = foldEvents(conv, pending.splice(0));
        foldMs.push(performance.now() - t);
        draw(root, conv);
        frameAt.push(t);
        frameMs.push(performance.now() - t);
        parsesPerFrame.push(counts.markdownParses - parsesBefore);
      }
      if (producing || pending.length > 0) requestAnimationFrame(frame);
      else resolve();
    };
    requestAnimationFrame(frame);
  });
  const totalMs = performance.now() - start;
  await nextFrame();
  await new Promise((r) => setTimeout(r, 50));
  observer.disconnect();

  // Where each long task fell: the frame it holds (if any), as a share of the
  // stream, and that frame's fold and draw.
  const longTaskAt = longTasks.map(({ start, duration }) => {
    const i = frameAt.findIndex((t) => t >= start && t <= start + duration);
    return {
      ms: duration,
      at: (start - startMark) / (totalMs || 1),
      frame: i,
      frameMs: i >= 0 ? frameMs[i] : 0,
      foldMs: i >= 0 ? foldMs[i] : 0,
    };
  });
  const answer = (conv.itemsBySession[SESSION] ?? []).at(-1);
  const area = host.querySelector<HTMLElement>('.chat-scroll')!;
  const followedToEnd = area.scrollHeight - area.scrollTop - area.clientHeight < 48;
  return {
    rowsShown,
    pieces,
    frames: frameMs.length,
    parseMs,
    totalMs,
    frameWorkMs: frameMs.reduce((a, b) => a + b, 0),
    maxFrameMs: Math.max(...frameMs),
    longTasks: longTasks.map((l) => l.duration),
    longTaskAt,
    maxFoldMs: Math.max(...foldMs),
    markdownParses: counts.markdownParses,
    maxParsesPerFrame: Math.max(...parsesPerFrame),
    toolLineRenders: counts.toolLineRenders,
    answerLength: answer && answer.kind === 'assistant' ? answer.text.length : 0,
    answerStreaming: answer && answer.kind === 'assistant' ? answer.streaming : null,
    sink,
    followedToEnd,
  };
}

(window as unknown as { runStreamBench: typeof runStreamBench }).runStreamBench = runStreamBench;
