// Render counters of the stream-render benchmark: each counted helper runs
// exactly once per render of the row that uses it, or once per reading of a
// transcript (the console's scan). `markdownMaxMs` is the longest single parse
// of a streaming answer, to tell parsing apart from drawing in a long frame.
export const counts = { markdownParses: 0, markdownMaxMs: 0, toolLineRenders: 0, transcriptScans: 0, traceRowRenders: 0 };
