// Inside the desktop shell a kernel may stop taking the gateway token after
// start-up (it expired, or the kernel started again): the store then trades
// the shell's pairing code for a new one. Once per refusal episode — the
// episode ends when the gateway takes a token again — and re-pairings that
// follow each other closely wait the back-off first, so a kernel that keeps
// refusing is never asked in a tight loop.
import { backoffDelay, DEFAULT_RECONNECT } from '@tidewright/shared/http-rpc';

/** Re-pairings closer together than this count as a streak and wait ever longer. */
export const REPAIR_STREAK_MS = 120_000;

export interface TokenRenewalDeps {
  /** Whether refusals are to be answered now (inside the shell, after start-up's own check). */
  armed(): boolean;
  /** The pairing steps; they apply the new token themselves. */
  pair(): Promise<void>;
  /** Waits `ms`, cut short when the store stops; answers whether the store still runs. */
  wait(ms: number): Promise<boolean>;
  random(): number;
}

export class TokenRenewal {
  private pairing = false;
  /** This refusal episode already had its re-pairing. */
  private tried = false;
  /** Counts the gateway's acceptances, so a re-pairing sees one that came meanwhile. */
  private acceptances = 0;
  private streak = 0;
  private streakTimer: ReturnType<typeof setTimeout> | null = null;

  /** Callers waiting for this episode's outcome (`settled`). */
  private waiters: Array<(paired: boolean) => void> = [];

  constructor(private readonly deps: TokenRenewalDeps) {}

  /** The gateway took the token (a call answered, the stream opened): the episode ends. */
  accepted(): void {
    this.acceptances += 1;
    this.tried = false;
    this.settle(true);
  }

  /** A re-pairing is under way (its back-off included). */
  get renewing(): boolean {
    return this.pairing;
  }

  /**
   * After a refusal: true once the gateway takes a token again, false when
   * no re-pairing can help (outside the shell, or this episode's one try
   * failed).
   */
  settled(): Promise<boolean> {
    if (!this.pairing && (this.tried || !this.deps.armed())) return Promise.resolve(false);
    return new Promise((resolve) => this.waiters.push(resolve));
  }

  private settle(paired: boolean): void {
    for (const resolve of this.waiters.splice(0)) resolve(paired);
  }

  /** The gateway answered 401 on a call or on the event stream. */
  refused(): void {
    if (this.pairing || this.tried || !this.deps.armed()) return;
    this.pairing = true;
    void this.renew();
  }

  stop(): void {
    if (this.streakTimer !== null) clearTimeout(this.streakTimer);
    this.streakTimer = null;
  }

  /** The store stops: nobody waits on a re-pairing any more. */
  close(): void {
    this.stop();
    this.settle(false);
  }

  private async renew(): Promise<void> {
    const acceptances = this.acceptances;
    try {
      if (this.streak > 0) {
        const running = await this.deps.wait(backoffDelay(DEFAULT_RECONNECT, this.streak - 1, this.deps.random));
        if (!running) return;
      }
      this.streak += 1;
      this.stop();
      this.streakTimer = setTimeout(() => {
        this.streak = 0;
        this.streakTimer = null;
      }, REPAIR_STREAK_MS);
      await this.deps.pair();
    } finally {
      this.pairing = false;
      // Unless the gateway took a token meanwhile, this episode has had its try.
      if (this.acceptances === acceptances) {
        this.tried = true;
        this.settle(false);
      }
    }
  }
}
