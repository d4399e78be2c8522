// Fan-out of kernel events with a replay buffer and repeat suppression.
import type { KernelEvent } from '../types/index';

export type EventHandler = (event: KernelEvent) => void;

export interface SubscribeOptions {
  /** Deliver the buffered events first (default true). */
  replay?: boolean;
}

export const DEFAULT_EVENT_BUFFER_SIZE = 200;

/**
 * Keeps the last `capacity` distinct events. An event whose JSON text equals
 * that of a kept one is a repeat (a replay after a reconnect) and is dropped.
 */
export class EventHub {
  readonly capacity: number;
  /** Subscription order; a handler counts once. */
  private readonly handlers = new Set<EventHandler>();
  /** Kept events, oldest first, with their keys beside them. */
  private readonly buffer: KernelEvent[] = [];
  private readonly keys: string[] = [];
  private readonly recentKeys = new Set<string>();

  constructor(capacity: number = DEFAULT_EVENT_BUFFER_SIZE) {
    this.capacity = Math.max(0, Math.floor(capacity));
  }

  /** Keeps and delivers an event; false when it repeats a kept one. */
  push(event: KernelEvent): boolean {
    const key = JSON.stringify(event);
    if (this.recentKeys.has(key)) return false;
    this.buffer.push(event);
    this.keys.push(key);
    this.recentKeys.add(key);
    while (this.buffer.length > this.capacity) {
      this.buffer.shift();
      this.recentKeys.delete(this.keys.shift()!);
    }
    for (const handler of [...this.handlers]) {
      try {
        handler(event);
      } catch {
        // One failing handler must not starve the others or the stream.
      }
    }
    return true;
  }

  subscribe(handler: EventHandler, options: SubscribeOptions = {}): () => void {
    if (options.replay !== false) {
      for (const event of this.buffer.slice()) {
        try {
          handler(event);
        } catch {
          // Same isolation as live delivery.
        }
      }
    }
    this.handlers.add(handler);
    return () => {
      this.handlers.delete(handler);
    };
  }

  /** The kept events, oldest first (a copy). */
  snapshot(): KernelEvent[] {
    return this.buffer.slice();
  }
}
