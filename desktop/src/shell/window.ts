import { invoke, transformCallback, unregisterCallback } from './core';

/** The event the shell sends whenever the window's size changes. */
export const RESIZE_EVENT = 'resize';

/** What the shell hands to an event callback. */
export interface ShellEvent<T = unknown> {
  event: string;
  id: number;
  payload: T;
}

export interface PhysicalSize {
  width: number;
  height: number;
}

export type Unsubscribe = () => Promise<void>;

/** The shell's window that holds this page. */
export class ShellWindow {
  constructor(readonly label: string) {}

  async isMaximized(): Promise<boolean> {
    return Boolean(await invoke('plugin:window|is_maximized', { label: this.label }));
  }

  async minimize(): Promise<void> {
    await invoke('plugin:window|minimize', { label: this.label });
  }

  async toggleMaximize(): Promise<void> {
    await invoke('plugin:window|toggle_maximize', { label: this.label });
  }

  async close(): Promise<void> {
    await invoke('plugin:window|close', { label: this.label });
  }

  /** Calls `cb` on every resize; the returned function ends the subscription. */
  async onResized(cb: (event: ShellEvent<PhysicalSize>) => void): Promise<Unsubscribe> {
    const handler = transformCallback((payload) => cb(payload as ShellEvent<PhysicalSize>));
    let eventId: number;
    try {
      eventId = await invoke<number>('plugin:event|listen', {
        event: RESIZE_EVENT,
        target: { kind: 'Window', label: this.label },
        handler,
      });
    } catch (err) {
      unregisterCallback(handler);
      throw err;
    }
    let done = false;
    return async () => {
      if (done) return;
      done = true;
      unregisterCallback(handler);
      await invoke('plugin:event|unlisten', { event: RESIZE_EVENT, eventId });
    };
  }
}

const current = new ShellWindow('main');

/** The page's own window; the shell has exactly one, labelled "main". */
export function getCurrentWindow(): ShellWindow {
  return current;
}
