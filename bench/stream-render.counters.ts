// Render counters of the stream-render benchmark: each counted helper runs
// exactly once per render of the row that uses it.
export const counts = { markdownParses: 0, toolLineRenders: 0 };
