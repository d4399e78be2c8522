// Event-stream reading cost: the stream reader (UTF-8 decoding plus frame
// parsing) fed 5 MB and 10 MB of kernel frames in chunks of 1 byte, 7 bytes and
// 64 KiB. It prints ratios only: 10 MB against 5 MB (linear input → about 2),
// and each case against JSON.parse of the same messages in the same run.
import { FetchSseAdapter, SseDecoder, parseSseFrames } from '../shared/http-rpc/index';

const MB = 1024 * 1024;

function makeFrames(targetBytes: number): { text: string; messages: string[] } {
  const parts: string[] = [];
  const messages: string[] = [];
  let bytes = 0;
  let seq = 0;
  const encoder = new TextEncoder();
  const answer = '## 任务概览\n\n列出了工作区根目录，找到 `desktop/` 与 `shell/`。 The answer goes on. '.repeat(12);
  while (bytes < targetBytes) {
    seq++;
    let event: Record<string, unknown>;
    switch (seq % 10) {
      case 0:
        event = { kind: 'assistant_message', session_id: 's-1', turn_id: 't-1', text: answer, seq };
        break;
      case 1:
        event = {
          kind: 'tool_call_end', session_id: 's-1', turn_id: 't-1', call_id: `c-${seq}`, tool: 'read_file',
          args_preview: '{"path": "README.md"}', ok: true, result_preview: '# tidewright-demo\n\nA sample workspace.', duration_ms: 612, seq,
        };
        break;
      default:
        event = { kind: 'assistant_delta', session_id: 's-1', turn_id: 't-1', text: `片段 piece ${seq}`, seq };
    }
    const data = JSON.stringify({ jsonrpc: '2.0', method: 'kernel/event', params: event });
    messages.push(data);
    const frame = (seq % 50 === 0 ? ': heartbeat\n\n' : '') + `event: rpc\ndata: ${data}\n\n`;
    parts.push(frame);
    bytes += encoder.encode(frame).length;
  }
  return { text: parts.join(''), messages };
}

/** The stream reader's work per chunk: streaming UTF-8 decoding, then frames. */
function readChunks(bytes: Uint8Array, chunk: number): number {
  const decoder = new TextDecoder('utf-8');
  const sse = new SseDecoder();
  const out: string[] = [];
  let count = 0;
  for (let at = 0; at < bytes.length; at += chunk) {
    sse.push(decoder.decode(bytes.subarray(at, at + chunk), { stream: true }), out);
    count += out.length;
    out.length = 0;
  }
  return count;
}

/** parseSseFrames the way a naive reader would use it: rest + chunk each time. */
function parseWithRest(text: string, chunk: number): number {
  let rest = '';
  let count = 0;
  for (let at = 0; at < text.length; at += chunk) {
    const r = parseSseFrames(rest + text.slice(at, at + chunk));
    count += r.messages.length;
    rest = r.rest;
  }
  return count;
}

function jsonParseAll(messages: string[]): number {
  let n = 0;
  for (const m of messages) n += (JSON.parse(m) as { params: unknown }).params ? 1 : 0;
  return n;
}

/** The whole adapter over a fetch whose body yields the bytes in `chunk`-sized pieces. */
async function adapterRead(bytes: Uint8Array, chunk: number): Promise<number> {
  let at = 0;
  const body = new ReadableStream<Uint8Array>({
    pull(controller) {
      if (at >= bytes.length) {
        controller.close();
        return;
      }
      controller.enqueue(bytes.subarray(at, at + chunk));
      at += chunk;
    },
  });
  globalThis.fetch = (async () => new Response(body, { status: 200 })) as typeof fetch;
  return new Promise((resolve) => {
    let count = 0;
    new FetchSseAdapter().open({
      url: 'http://bench/events',
      headers: {},
      onMessage: () => count++,
      onError: () => resolve(count),
    });
  });
}

async function best(runs: number, fn: () => unknown | Promise<unknown>): Promise<number> {
  let min = Infinity;
  for (let i = 0; i < runs; i++) {
    const t0 = performance.now();
    await fn();
    min = Math.min(min, performance.now() - t0);
  }
  return min;
}

const fmt = (x: number) => x.toFixed(2);

async function main() {
  const big = makeFrames(10 * MB);
  const half = makeFrames(5 * MB);
  const bigBytes = new TextEncoder().encode(big.text);
  const halfBytes = new TextEncoder().encode(half.text);

  // Same output either way, or the numbers mean nothing.
  const expected = big.messages.length;
  if (readChunks(bigBytes, 7) !== expected || parseWithRest(big.text, 65536) !== expected) {
    throw new Error('reader and parser disagree on the message count');
  }
  if ((await adapterRead(bigBytes, 65536)) !== expected) throw new Error('adapter lost messages');

  const jsonMs = await best(5, () => jsonParseAll(big.messages));
  console.log(`sse-parse: ${(bigBytes.length / MB).toFixed(1)} MB, ${expected} messages; baseline JSON.parse of the same messages`);

  for (const [label, chunk, runs] of [['1 B', 1, 2], ['7 B', 7, 3], ['64 KiB', 65536, 5]] as const) {
    const t5 = await best(runs, () => readChunks(halfBytes, chunk));
    const t10 = await best(runs, () => readChunks(bigBytes, chunk));
    const vsJson = t10 / jsonMs;
    const target = chunk === 65536 ? ` (target ≤ 2x)${vsJson <= 2 ? '' : '  ← above target'}` : '';
    console.log(
      `  reader, ${label.padStart(6)} chunks: 10 MB / 5 MB time = ${fmt(t10 / t5)} (linear ≈ 2.00); ` +
        `vs JSON.parse = ${fmt(vsJson)}x${target}`,
    );
  }

  const p5 = await best(5, () => parseWithRest(half.text, 65536));
  const p10 = await best(5, () => parseWithRest(big.text, 65536));
  // The pure function given rest + chunk on every call; the concatenation is the caller's cost.
  console.log(
    `  parseSseFrames on rest + chunk, 64 KiB chunks: 10 MB / 5 MB time = ${fmt(p10 / p5)}; vs JSON.parse = ${fmt(p10 / jsonMs)}x`,
  );

  const a5 = await best(3, () => adapterRead(halfBytes, 65536));
  const a10 = await best(3, () => adapterRead(bigBytes, 65536));
  console.log(
    `  FetchSseAdapter end to end, 64 KiB chunks: 10 MB / 5 MB time = ${fmt(a10 / a5)}; ` +
      `vs JSON.parse = ${fmt(a10 / jsonMs)}x`,
  );
}

main().catch((err) => {
  console.error(err);
  process.exit(1);
});
