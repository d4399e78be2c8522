import { afterEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { useState } from 'react';
import type { KernelConfig } from '@tidewright/shared/types';
import { installGlobalKeys } from '../../../lib/global-keys';
import { fakeApp } from '../../app.fixture';
import {
  NOT_LOADED_FLASH,
  SaveBar,
  Seg,
  SettingsProvider,
  ShortcutField,
  StyledSelect,
  Switch,
  onEnter,
  useSettings,
  useSliceDraft,
} from './index';

afterEach(cleanup);

const keydown = (init: KeyboardEventInit, target: EventTarget = document.body) =>
  act(() => void target.dispatchEvent(new KeyboardEvent('keydown', { bubbles: true, cancelable: true, ...init })));

describe('Seg and Switch', () => {
  it('a segment reports its value, also the selected one; a switch reports the opposite state', () => {
    const onSeg = vi.fn();
    const onSwitch = vi.fn();
    render(
      <>
        <Seg value="b" ariaLabel="密度" onChange={onSeg} options={[{ value: 'a', label: 'A', hint: 'first' }, { value: 'b', label: 'B' }]} />
        <Switch checked label="托盘" onChange={onSwitch} />
      </>,
    );
    const radios = screen.getAllByRole('radio');
    expect(radios.map((r) => [r.className, r.getAttribute('aria-checked'), r.title])).toEqual([
      ['seg-item', 'false', 'first'],
      ['seg-item active', 'true', ''],
    ]);
    fireEvent.click(radios[1]);
    fireEvent.click(radios[0]);
    expect(onSeg.mock.calls).toEqual([['b'], ['a']]);
    const sw = screen.getByRole('switch', { name: '托盘' });
    expect(sw.className).toBe('switch on');
    fireEvent.click(sw);
    expect(onSwitch).toHaveBeenCalledWith(false);
  });
});

describe('StyledSelect', () => {
  const OPTIONS = [
    { value: 'ignore', label: '忽略' },
    { value: 'notify', label: '通知' },
  ];

  it.each([
    ['notify', OPTIONS, '通知'],
    ['missing', OPTIONS, '忽略'],
    ['x', [], ''],
  ])('value %j shows %j', (value, options, label) => {
    render(<StyledSelect value={value} options={options} onChange={() => {}} ariaLabel="失败策略" />);
    expect(screen.getByRole('button', { name: /失败策略$/ }).textContent).toBe(label);
  });

  it('opens, reports a choice and closes; Escape and a press outside close it; it takes its width', () => {
    const onChange = vi.fn();
    const { container } = render(<StyledSelect value="ignore" options={OPTIONS} onChange={onChange} ariaLabel="失败策略" width={180} />);
    expect((container.firstChild as HTMLElement).style.width).toBe('180px');
    const button = screen.getByRole('button', { name: /失败策略$/ });
    fireEvent.click(button);
    expect(button.className).toBe('menu-select-btn open');
    expect(screen.getAllByRole('option').map((o) => o.className)).toEqual(['menu-select-item on', 'menu-select-item']);
    fireEvent.click(screen.getByRole('option', { name: '忽略' }));
    expect(onChange).toHaveBeenCalledWith('ignore');
    expect(screen.queryByRole('listbox')).toBeNull();

    fireEvent.click(button);
    keydown({ key: 'Escape' });
    expect(screen.queryByRole('listbox')).toBeNull();
    fireEvent.click(button);
    fireEvent.mouseDown(document.body);
    expect(screen.queryByRole('listbox')).toBeNull();
  });
});

describe('ShortcutField capture', () => {
  function Harness({ onChange, initial = 'Ctrl+Shift+K' }: { onChange?: (v: string) => void; initial?: string }) {
    const [value, setValue] = useState(initial);
    return (
      <>
        <ShortcutField
          value={value}
          ariaLabel="快捷呼出小窗"
          onChange={(v) => {
            setValue(v);
            onChange?.(v);
          }}
          onClear={() => setValue('')}
          onReset={() => setValue('Ctrl+Shift+K')}
        />
        <input aria-label="其他" />
      </>
    );
  }
  const capture = () => screen.getByRole('button', { name: /^快捷呼出小窗/ });

  it('shows the value, "未设置" when empty, and clears and resets', () => {
    render(<Harness />);
    expect(capture().textContent).toBe('Ctrl+Shift+K');
    fireEvent.click(screen.getByTitle('清除快捷键'));
    expect(capture().textContent).toBe('未设置');
    fireEvent.click(screen.getByTitle('恢复默认'));
    expect(capture().textContent).toBe('Ctrl+Shift+K');
  });

  it('modifiers alone keep it capturing; the first other key ends it with its combination', () => {
    const onChange = vi.fn();
    render(<Harness onChange={onChange} />);
    fireEvent.click(capture());
    expect(capture().className).toBe('field-input mono shortcut-capture capturing');
    expect(capture().textContent).toBe('按下快捷键…');
    keydown({ key: 'Control', ctrlKey: true });
    keydown({ key: 'Shift', ctrlKey: true, shiftKey: true });
    expect(onChange).not.toHaveBeenCalled();
    keydown({ key: ' ', ctrlKey: true, shiftKey: true });
    expect(onChange).toHaveBeenCalledWith('Ctrl+Shift+Space');
    expect(capture().className).toBe('field-input mono shortcut-capture');
    expect(capture().textContent).toBe('Ctrl+Shift+Space');
  });

  it.each([
    [{ key: 'k', ctrlKey: true }, 'Ctrl+K'],
    [{ key: 'N', ctrlKey: true, shiftKey: true }, 'Ctrl+Shift+N'],
    [{ key: 'Escape' }, 'Escape'],
  ])('keeps %j from the application’s own shortcuts and records %s', (init, want) => {
    const actions = { openPalette: vi.fn(), newSession: vi.fn(), closeOverlays: vi.fn() };
    const remove = installGlobalKeys(window, actions);
    const onChange = vi.fn();
    const pageKeys = vi.fn();
    document.addEventListener('keydown', pageKeys);
    try {
      render(<Harness onChange={onChange} />);
      fireEvent.click(capture());
      keydown(init);
      expect(onChange).toHaveBeenCalledWith(want);
      expect([actions.openPalette, actions.newSession, actions.closeOverlays, pageKeys].map((f) => f.mock.calls.length)).toEqual([0, 0, 0, 0]);
      // Once recorded, keys reach the application again.
      keydown({ key: 'k', ctrlKey: true });
      expect(actions.openPalette).toHaveBeenCalledTimes(1);
    } finally {
      remove();
      document.removeEventListener('keydown', pageKeys);
    }
  });

  it('an input method’s key press leaves it capturing', () => {
    const onChange = vi.fn();
    render(<Harness onChange={onChange} />);
    fireEvent.click(capture());
    keydown({ key: 'Process', keyCode: 229 });
    expect(onChange).not.toHaveBeenCalled();
    expect(capture().textContent).toBe('按下快捷键…');
  });

  it('a press elsewhere or its removal ends capturing without recording', () => {
    const onChange = vi.fn();
    const view = render(<Harness onChange={onChange} />);
    fireEvent.click(capture());
    fireEvent.mouseDown(screen.getByLabelText('其他'));
    keydown({ key: 'a' }, screen.getByLabelText('其他'));
    expect(onChange).not.toHaveBeenCalled();
    expect(capture().textContent).toBe('Ctrl+Shift+K');

    fireEvent.click(capture());
    view.unmount();
    keydown({ key: 'a' });
    expect(onChange).not.toHaveBeenCalled();
  });
});

describe('the save API', () => {
  function Panel() {
    const [general, setGeneral] = useSliceDraft('general');
    const { save } = useSettings();
    return (
      <>
        <Switch checked={general.tray} label="托盘" onChange={(tray) => setGeneral({ ...general, tray })} />
        <SaveBar label="保存通用设置" onSave={() => save({ general }, '通用设置已保存')} />
      </>
    );
  }

  function setup(config: KernelConfig | null) {
    const app = fakeApp({ config });
    const flash = vi.fn();
    const api = { current: null as ReturnType<typeof useSettings> | null };
    function Grab() {
      api.current = useSettings();
      return null;
    }
    app.render(
      <SettingsProvider flash={flash}>
        <Panel />
        <Grab />
      </SettingsProvider>,
    );
    return { app, flash, api, button: () => screen.getByRole('button', { name: '保存通用设置' }) as HTMLButtonElement };
  }

  it('sends nothing while no configuration is loaded: the button waits and a save says why', async () => {
    const { app, flash, api, button } = setup(null);
    expect(button().disabled).toBe(true);
    expect(api.current!.loaded).toBe(false);
    expect(await api.current!.save({ general: { tray: true } }, '通用设置已保存')).toBe(false);
    expect(app.spies.saveConfigResult).not.toHaveBeenCalled();
    expect(flash).toHaveBeenCalledWith(NOT_LOADED_FLASH);
    app.set({ config: {} as KernelConfig });
    expect(button().disabled).toBe(false);
  });

  it.each([
    ['saved', { ok: true }, '通用设置已保存'],
    ['refused with a message', { ok: false, error: 'config is read-only' }, '保存失败：config is read-only'],
    ['refused without one', { ok: false, error: '' }, '保存失败：内核未接受修改'],
  ])('flashes what happened: %s', async (_name, result, text) => {
    const { app, flash, button } = setup({ general: { tray: false, keep: 'me' } } as unknown as KernelConfig);
    app.spies.saveConfigResult.mockResolvedValue(result);
    fireEvent.click(screen.getByRole('switch', { name: '托盘' }));
    fireEvent.click(button());
    expect(button().disabled).toBe(true);
    await waitFor(() => expect(flash).toHaveBeenCalledWith(text));
    expect(flash).toHaveBeenCalledTimes(1);
    expect(app.spies.saveConfigResult).toHaveBeenCalledWith({
      general: { tray: true, autostart: false, keep_awake: false, early_access: false, keep: 'me' },
    });
    await waitFor(() => expect(button().disabled).toBe(false));
  });

  it('drafts are read again when the configuration changes', () => {
    const { app } = setup({ general: { tray: false } } as unknown as KernelConfig);
    fireEvent.click(screen.getByRole('switch', { name: '托盘' }));
    expect(screen.getByRole('switch', { name: '托盘' }).getAttribute('aria-checked')).toBe('true');
    app.set({ config: { general: { tray: false } } as unknown as KernelConfig });
    expect(screen.getByRole('switch', { name: '托盘' }).getAttribute('aria-checked')).toBe('false');
  });
});

describe('onEnter', () => {
  it('acts on Enter, not on an input method’s Enter nor on other keys', () => {
    const action = vi.fn();
    render(<input aria-label="分支" onKeyDown={onEnter(action)} />);
    const input = screen.getByLabelText('分支');
    fireEvent.keyDown(input, { key: 'Enter', keyCode: 229 });
    fireEvent.keyDown(input, { key: 'Enter', isComposing: true });
    fireEvent.keyDown(input, { key: 'a' });
    expect(action).not.toHaveBeenCalled();
    fireEvent.keyDown(input, { key: 'Enter', keyCode: 13 });
    expect(action).toHaveBeenCalledTimes(1);
  });
});
