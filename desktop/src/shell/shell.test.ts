import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { ShellBridge } from './bridge';
import { isInShell } from './in-shell';
import { loadCore, loadWindow } from './index';

/** A stand-in for the object the shell injects: records calls, runs callbacks by id. */
function fakeBridge(answers: Record<string, (args: Record<string, unknown>) => unknown> = {}) {
  const callbacks = new Map<number, (payload: unknown) => void>();
  let next = 1;
  const invoke = vi.fn(async (cmd: string, args?: Record<string, unknown>) => {
    const answer = answers[cmd];
    if (!answer) throw `Command ${cmd} not found`;
    return answer(args ?? {});
  });
  const bridge: ShellBridge = {
    invoke,
    transformCallback: (fn) => {
      callbacks.set(next, fn);
      return next++;
    },
    unregisterCallback: (id) => void callbacks.delete(id),
  };
  const fire = (id: number, payload: unknown) => callbacks.get(id)?.(payload);
  return { bridge, invoke, callbacks, fire };
}

function install(bridge: ShellBridge | undefined) {
  Object.defineProperty(window, '__TIDEWRIGHT_IPC__', { value: bridge, configurable: true, writable: true });
}

afterEach(() => install(undefined));

describe('isInShell', () => {
  it('is false in an ordinary browser and true once the bridge is present', () => {
    expect(isInShell()).toBe(false);
    install(fakeBridge().bridge);
    expect(isInShell()).toBe(true);
  });
});

describe('invoke', () => {
  it('passes the command and arguments through and gives the reply', async () => {
    const fake = fakeBridge({ pairing_info: () => '004217' });
    install(fake.bridge);
    const { invoke } = await loadCore();
    await expect(invoke('pairing_info')).resolves.toBe('004217');
    expect(fake.invoke).toHaveBeenCalledWith('pairing_info', undefined);
  });

  it("rejects with the shell's error text", async () => {
    install(fakeBridge().bridge);
    const { invoke } = await loadCore();
    await expect(invoke('plugin:window|set_size')).rejects.toBe('Command plugin:window|set_size not found');
  });

  it('rejects outside the shell instead of throwing synchronously', async () => {
    const { invoke } = await loadCore();
    const call = invoke('pairing_info');
    await expect(call).rejects.toThrow(/not running inside/);
  });
});

describe('the current window', () => {
  let fake: ReturnType<typeof fakeBridge>;
  let maximized = false;
  let nextEventId = 40;

  beforeEach(() => {
    maximized = false;
    fake = fakeBridge({
      'plugin:window|is_maximized': () => maximized,
      'plugin:window|minimize': () => null,
      'plugin:window|toggle_maximize': () => {
        maximized = !maximized;
        return null;
      },
      'plugin:window|close': () => null,
      'plugin:event|listen': () => nextEventId++,
      'plugin:event|unlisten': () => null,
    });
    install(fake.bridge);
  });

  it.each([
    ['minimize', 'plugin:window|minimize'],
    ['toggleMaximize', 'plugin:window|toggle_maximize'],
    ['close', 'plugin:window|close'],
  ] as const)('%s calls %s', async (op, cmd) => {
    const win = await loadWindow();
    await win[op]();
    expect(fake.invoke).toHaveBeenCalledWith(cmd, { label: 'main' });
  });

  it('answers whether it is maximised as a boolean', async () => {
    const win = await loadWindow();
    await expect(win.isMaximized()).resolves.toBe(false);
    await win.toggleMaximize();
    await expect(win.isMaximized()).resolves.toBe(true);
  });

  it('delivers resize events until unsubscribed', async () => {
    const win = await loadWindow();
    const seen: unknown[] = [];
    const unsubscribe = await win.onResized((e) => seen.push(e.payload));

    const [, listenArgs] = fake.invoke.mock.calls.find(([cmd]) => cmd === 'plugin:event|listen')!;
    expect(listenArgs).toMatchObject({ event: 'resize' });
    const handler = (listenArgs as { handler: number }).handler;
    expect(typeof handler).toBe('number');

    fake.fire(handler, { event: 'resize', id: 40, payload: { width: 1000, height: 700 } });
    expect(seen).toEqual([{ width: 1000, height: 700 }]);

    await unsubscribe();
    expect(fake.invoke).toHaveBeenCalledWith('plugin:event|unlisten', { event: 'resize', eventId: 40 });
    expect(fake.callbacks.has(handler)).toBe(false);
    fake.fire(handler, { event: 'resize', id: 40, payload: { width: 1, height: 1 } });
    expect(seen).toHaveLength(1);

    await unsubscribe();
    expect(fake.invoke.mock.calls.filter(([cmd]) => cmd === 'plugin:event|unlisten')).toHaveLength(1);
  });

  it('drops its callback when the subscription is refused', async () => {
    const refusing = fakeBridge();
    install(refusing.bridge);
    const win = await loadWindow();
    await expect(win.onResized(() => {})).rejects.toMatch(/plugin:event\|listen/);
    expect(refusing.callbacks.size).toBe(0);
  });
});
