import { describe, expect, it, vi } from 'vitest';
import { installGlobalKeys } from './global-keys';

function setup() {
  const actions = { openPalette: vi.fn(), newSession: vi.fn(), closeOverlays: vi.fn() };
  const remove = installGlobalKeys(window, actions);
  return { actions, remove };
}

function press(target: EventTarget, init: KeyboardEventInit) {
  const e = new KeyboardEvent('keydown', { bubbles: true, cancelable: true, ...init });
  target.dispatchEvent(e);
  return e;
}

describe('installGlobalKeys', () => {
  it.each([
    [{ key: 'k', ctrlKey: true }, 'openPalette'],
    [{ key: 'K', ctrlKey: true, shiftKey: true }, 'openPalette'],
    [{ key: 'k', metaKey: true }, 'openPalette'],
    [{ key: 'n', ctrlKey: true }, 'newSession'],
    [{ key: 'N', metaKey: true }, 'newSession'],
  ] as const)('%o inside a text field prevents the default and calls %s', (init, action) => {
    const { actions, remove } = setup();
    const input = document.createElement('input');
    document.body.append(input);
    const e = press(input, init);
    expect(actions[action]).toHaveBeenCalledTimes(1);
    expect(e.defaultPrevented).toBe(true);
    input.remove();
    remove();
  });

  it.each([{ key: 'Escape' }, { key: 'Escape', shiftKey: true }])('%o closes the overlays', (init) => {
    const { actions, remove } = setup();
    press(document.body, init);
    expect(actions.closeOverlays).toHaveBeenCalledTimes(1);
    remove();
  });

  it.each([
    { key: 'Escape', isComposing: true },
    { key: 'Escape', keyCode: 229 },
    { key: 'k', ctrlKey: true, keyCode: 229 },
  ])('%o belongs to the input method: nothing closes or opens', (init) => {
    const { actions, remove } = setup();
    press(document.body, init);
    expect(Object.values(actions).every((f) => f.mock.calls.length === 0)).toBe(true);
    remove();
  });

  it('leaves plain letters alone', () => {
    const { actions, remove } = setup();
    const e = press(document.body, { key: 'k' });
    expect(e.defaultPrevented).toBe(false);
    expect(Object.values(actions).every((f) => f.mock.calls.length === 0)).toBe(true);
    remove();
  });

  it('stops listening once removed', () => {
    const { actions, remove } = setup();
    remove();
    press(document.body, { key: 'k', ctrlKey: true });
    expect(actions.openPalette).not.toHaveBeenCalled();
  });
});
