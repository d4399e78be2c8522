// The back-off that every retry of the front end follows: the event stream's
// reconnects, the store's start-up retries and its re-pairings.

export interface ReconnectPolicy {
  initialDelayMs: number;
  maxDelayMs: number;
  factor: number;
  /** Each delay is spread by ± this fraction. */
  jitter: number;
}

export const DEFAULT_RECONNECT: Readonly<ReconnectPolicy> = Object.freeze({
  initialDelayMs: 1000,
  maxDelayMs: 30000,
  factor: 2,
  jitter: 0.2,
});

/**
 * The wait before retry number `attempt` (0 for the first): the initial delay
 * times `factor` per attempt, capped, spread by the jitter; `random` gives a
 * number in [0, 1).
 */
export function backoffDelay(
  policy: Readonly<ReconnectPolicy>,
  attempt: number,
  random: () => number = Math.random,
): number {
  const { initialDelayMs, maxDelayMs, factor, jitter } = policy;
  const base = Math.min(maxDelayMs, initialDelayMs * Math.pow(factor, attempt));
  return Math.round(base * (1 + (2 * random() - 1) * jitter));
}
