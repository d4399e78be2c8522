// The stream-render benchmark page: a page of the front end receives a
// streamed answer of many pieces. Pieces arrive in network chunks, are folded
// by the store's reducer and drawn once per animation frame, as the store
// does. The page is the task page showing the streaming session's transcript,
// or the console (cockpit or runs tab) over many other sessions with their
// transcripts and traces. `window.runStreamBench()` reports frame times, long
// tasks, render counts and a JSON.parse baseline of the same frames.
import { flushSync } from 'react-dom';
import { createRoot, type Root } from 'react-dom/client';
import type { KernelEvent, SessionSummary, TraceEvent } from '@tidewright/shared/types';
import { lightTheme, themeToCssVars } from '@tidewright/shared/theme';
import { AppContext, type AppState } from '../desktop/src/state/store';
import { INITIAL_CONVERSATION, type ChatItem, type ConversationState } from '../desktop/src/state/conversation-types';
import { foldEvents, type ReceivedEvent } from '../desktop/src/state/fold';
import { ChatView } from '../desktop/src/components/ChatView';
import { ConsolePage } from '../desktop/src/components/ConsolePage';
import '../desktop/src/styles/base.css';
import '../desktop/src/styles/frame.css';
import '../desktop/src/styles/controls.css';
import '../desktop/src/styles/overlays.css';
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

/**
 * An answer of very long lines, cut into pieces of `size`: a fence opening
 * followed by 40,000 spaces and more text, long runs of backticks and of
 * spaces, and a long line without a break. Every piece makes the line it
 * lands in longer, and the line is parsed again for each drawn frame.
 */
export function longLinePieces(size: number): string[] {
  const run = 40_000;
  const words = Array.from({ length: run / 8 }, (_, i) => `w${i % 1000}`.padEnd(7, 'x') + ' ').join('');
  const answer = [
    'The long lines follow.\n\n',
    '```' + ' '.repeat(run) + 'more text on the fence line\n\n',
    '`'.repeat(run) + ' after the backticks\n\n',
    ' '.repeat(run) + 'after the spaces\n\n',
    '~~~' + ' '.repeat(run / 2) + '`'.repeat(run / 2) + ' tildes, spaces and backticks\n\n',
    words + '\n\n',
    'The end.',
  ].join('');
  const pieces: string[] = [];
  for (let i = 0; i < answer.length; i += size) pieces.push(answer.slice(i, i + size));
  return pieces;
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

/** A session's kernel trace: turns of a tool call, an answer and a turn end. */
function traceOf(n: number, seed: number): TraceEvent[] {
  const kinds = ['turn_start', 'tool_call_start', 'tool_call_end', 'assistant_message', 'turn_end'];
  return Array.from({ length: n }, (_, i) => ({
    ts: new Date(Date.UTC(2026, 0, 1, 9, 0, i)).toISOString(),
    kind: kinds[i % kinds.length],
    data: { tool: 'run_command', args_preview: `{"command":"npm test -- ${seed}-${i}"}`, text: `answer ${seed}-${i}`, usage: { input_tokens: i, output_tokens: seed }, cost_usd: 0.001 },
  }));
}

export type BenchPage = 'chat' | 'console' | 'runs';

interface Scene {
  page: BenchPage;
  sessions: SessionSummary[];
  tracesBySession: Record<string, TraceEvent[]>;
}

function appState(conv: ConversationState, scene: Scene): AppState {
  return {
    ...conv,
    view: scene.page === 'chat' ? 'chat' : 'console',
    activeSessionId: SESSION,
    sessions: scene.sessions,
    items: conv.itemsBySession[SESSION] ?? [],
    running: true,
    tracesBySession: scene.tracesBySession,
    groups: [],
    health: null,
    connection: 'open',
    config: { model: { provider: 'openai', id: 'gpt-4.1' } },
    send: anoop,
    interrupt: anoop,
    interruptSession: anoop,
    respondApproval: anoop,
    runTask: anoop,
    rpcCall: anoop,
    loadGroups: anoop,
    loadTraces: anoop,
    selectSession: noop,
    setView: noop,
    toggleToolCard: noop,
    togglePlan: noop,
    togglePlanStep: noop,
  } as unknown as AppState;
}

function draw(root: Root, conv: ConversationState, scene: Scene) {
  flushSync(() =>
    root.render(
      <AppContext.Provider value={appState(conv, scene)}>{scene.page === 'chat' ? <ChatView /> : <ConsolePage />}</AppContext.Provider>,
    ),
  );
}

const nextFrame = () => new Promise<void>((r) => requestAnimationFrame(() => r()));

export interface BenchOptions {
  page: BenchPage;
  pieces: number;
  /** Items of the streaming session already there (and of every other session). */
  existing: number;
  /** Pieces per network chunk. */
  chunk: number;
  /** Sessions besides the streaming one, each with a transcript and a trace (console and runs). */
  others?: number;
  /** Trace events per session (console and runs). */
  traceEvents?: number;
  /** The answer: mixed blocks of `pieces` pieces, or very long lines (in pieces of 40 characters). */
  answer?: 'mixed' | 'long-lines';
}

async function runStreamBench({ page, pieces: piecesWanted, existing, chunk, others = 0, traceEvents = 0, answer: kind = 'mixed' }: BenchOptions) {
  for (const [k, v] of Object.entries(themeToCssVars(lightTheme))) document.documentElement.style.setProperty(k, v);
  document.documentElement.setAttribute('data-theme', 'light');

  const pieceTexts = kind === 'long-lines' ? longLinePieces(40) : Array.from({ length: piecesWanted }, (_, i) => pieceText(i));
  const pieces = pieceTexts.length;
  const texts: string[] = [];
  for (const text of pieceTexts) {
    texts.push(JSON.stringify({ jsonrpc: '2.0', method: 'event', params: { kind: 'assistant_delta', session_id: SESSION, text } }));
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
  const scene: Scene = { page, sessions: [{ session_id: SESSION, title: 'stream bench', created_at: '', message_count: 0 }], tracesBySession: {} };
  let conv: ConversationState = { ...INITIAL_CONVERSATION, itemsBySession: { [SESSION]: initialItems(existing) } };
  if (page !== 'chat') scene.tracesBySession[SESSION] = traceOf(traceEvents, 0);
  for (let i = 1; i <= others; i++) {
    const id = `other-${i}`;
    scene.sessions.push({ session_id: id, title: `waiting task ${i}`, created_at: '', message_count: existing });
    conv.itemsBySession[id] = initialItems(existing);
    conv.runningBySession[id] = i % 3 === 0;
    scene.tracesBySession[id] = traceOf(traceEvents, i);
  }
  conv.runningBySession[SESSION] = true;
  draw(root, conv, scene);
  if (page === 'runs') {
    flushSync(() => host.querySelector<HTMLButtonElement>('.con-view-btn:not(.active)')!.click());
  }
  // Show every existing item, not only the newest page.
  for (let b = host.querySelector<HTMLButtonElement>('.load-earlier'); b; b = host.querySelector('.load-earlier')) {
    flushSync(() => b!.click());
  }
  const rowsShown = host.querySelectorAll(page === 'chat' ? '.chat-row' : page === 'runs' ? '.runs-item' : '.con-row').length;
  // The page already shows them: their entrances have ended.
  while (document.getAnimations().some((a) => a.playState === 'running' && a.effect?.getComputedTiming().endTime !== Infinity)) {
    await nextFrame();
  }
  await nextFrame();
  // Let the drawing of the page settle outside any frame callback, so the
  // long tasks counted below are the stream's.
  await new Promise((r) => setTimeout(r, 200));
  await nextFrame();
  await new Promise((r) => setTimeout(r, 200));

  const longTasks: { start: number; duration: number }[] = [];
  const observer = new PerformanceObserver((list) => {
    for (const e of list.getEntries()) longTasks.push({ start: e.startTime, duration: e.duration });
  });
  observer.observe({ type: 'longtask' });

  counts.markdownParses = 0;
  counts.markdownMaxMs = 0;
  counts.toolLineRenders = 0;
  counts.transcriptScans = 0;
  counts.traceRowRenders = 0;
  const frameMs: number[] = [];
  const frameAt: number[] = [];
  const foldMs: number[] = [];
  const parsesPerFrame: number[] = [];
  const scansPerFrame: number[] = [];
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
        const scansBefore = counts.transcriptScans;
        conv = foldEvents(conv, pending.splice(0));
        foldMs.push(performance.now() - t);
        draw(root, conv, scene);
        frameAt.push(t);
        frameMs.push(performance.now() - t);
        parsesPerFrame.push(counts.markdownParses - parsesBefore);
        scansPerFrame.push(counts.transcriptScans - scansBefore);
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
  const area = host.querySelector<HTMLElement>('.chat-scroll');
  const followedToEnd = area ? area.scrollHeight - area.scrollTop - area.clientHeight < 48 : null;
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
    markdownMaxMs: counts.markdownMaxMs,
    maxParsesPerFrame: Math.max(...parsesPerFrame),
    toolLineRenders: counts.toolLineRenders,
    maxScansPerFrame: Math.max(...scansPerFrame),
    traceRowRenders: counts.traceRowRenders,
    answerLength: answer && answer.kind === 'assistant' ? answer.text.length : 0,
    answerStreaming: answer && answer.kind === 'assistant' ? answer.streaming : null,
    sink,
    followedToEnd,
  };
}

(window as unknown as { runStreamBench: typeof runStreamBench }).runStreamBench = runStreamBench;
