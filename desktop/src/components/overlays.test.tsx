// The frame's overlays with the keyboard alone: where the focus goes when one
// opens, that Tab stays inside it, where the focus goes back when it closes,
// and that an Escape ending an input method's composition closes nothing.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { act, cleanup, fireEvent, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { Shell } from './Shell';
import { fakeApp, session, type FakeApp } from './app.fixture';
import type { ApprovalState } from '../state/store';

// A page with one text field stands in for every page.
vi.mock('./HomePage', () => ({
  HomePage: () => (
    <section className="page">
      <input aria-label="page field" />
    </section>
  ),
}));

const approval = (id: string): ApprovalState => ({
  call_id: id,
  tool: 'run_command',
  args_preview: '{"command":"ls"}',
  reason: '',
  session_id: 's1',
  ts: 0,
  risk: 'elevated',
});

let app: FakeApp;

function renderShell() {
  app = fakeApp({ sessions: [session('s1', 'First'), session('s2', 'Second')], approvals: [approval('a'), approval('b')] });
  app.render(<Shell />);
}

afterEach(cleanup);

const pageField = () => screen.getByLabelText('page field');
const active = () => document.activeElement as HTMLElement;
const escape = (init: KeyboardEventInit = {}) =>
  act(() => void active().dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true, cancelable: true, ...init })));

interface OverlayCase {
  name: string;
  /** The overlay's container. */
  find: () => HTMLElement | null;
  /** Focuses the control that opens it and opens it; gives that control. */
  open: () => HTMLElement;
  /** The element that takes the focus on opening. */
  first: () => HTMLElement;
  /** Closes it by its own means. */
  close: () => void;
  closesOnEscape: boolean;
}

const overlays: OverlayCase[] = [
  {
    name: 'approval centre',
    find: () => document.querySelector('.approval-overlay'),
    open: () => {
      const chip = screen.getByTitle('打开审批中心');
      chip.focus();
      fireEvent.click(chip);
      return chip;
    },
    first: () => document.querySelector('.approval-queue-row')!,
    close: () => escape(),
    closesOnEscape: true,
  },
  {
    name: 'command palette',
    find: () => document.querySelector('.palette-overlay'),
    open: () => {
      const field = pageField();
      field.focus();
      act(() => void field.dispatchEvent(new KeyboardEvent('keydown', { key: 'k', ctrlKey: true, bubbles: true })));
      return field;
    },
    first: () => screen.getByLabelText('搜索会话、记忆或动作'),
    close: () => escape(),
    closesOnEscape: true,
  },
  {
    name: 'pairing panel',
    find: () => document.querySelector('.pair-card')?.parentElement ?? null,
    open: () => {
      const field = pageField();
      field.focus();
      app.set({ pairOpen: true });
      return field;
    },
    first: () => document.querySelector('.pair-code')!,
    close: () => fireEvent.click(screen.getByText('关闭', { selector: '.pair-card button' })),
    closesOnEscape: false,
  },
  {
    name: 'session menu',
    find: () => document.querySelector('.session-ctx-menu'),
    open: () => {
      const row = document.querySelector<HTMLElement>('.session-item[title="Second"]')!;
      row.focus();
      fireEvent.contextMenu(row);
      return row;
    },
    first: () => screen.getByRole('menuitem', { name: '置顶对话' }),
    close: () => escape(),
    closesOnEscape: true,
  },
];

describe.each(overlays)('the $name', (o) => {
  it('takes the focus when it opens and gives it back when it closes', { timeout: 20_000 }, () => {
    renderShell();
    const opener = o.open();
    expect(o.find()).not.toBeNull();
    expect(active()).toBe(o.first());
    o.close();
    expect(o.find()).toBeNull();
    expect(active()).toBe(opener);
  });

  it('keeps Tab and Shift+Tab inside while it is open', async () => {
    renderShell();
    o.open();
    const overlay = o.find()!;
    const controls = overlay.querySelectorAll('button, input, textarea, [tabindex="0"]').length;
    const user = userEvent.setup();
    // Once round and a step past the first control, then back over it.
    for (let i = 0; i <= controls; i++) {
      await user.tab();
      expect(overlay.contains(active())).toBe(true);
    }
    expect(active()).not.toBe(document.body);
    for (let i = 0; i < 2; i++) {
      await user.tab({ shift: true });
      expect(overlay.contains(active())).toBe(true);
    }
  }, 20_000);

  it.each([
    ['isComposing', { isComposing: true }],
    ['keyCode 229', { keyCode: 229 }],
  ])('stays open when Escape ends an input method composition (%s)', (_name, init) => {
    renderShell();
    o.open();
    escape(init);
    expect(o.find()).not.toBeNull();
    escape();
    expect(o.find() === null).toBe(o.closesOnEscape);
  });
});

describe('overlays opened in turn', () => {
  it('a pairing panel opened from the palette gives the focus back to where it was before the palette', async () => {
    renderShell();
    const field = overlays[1].open();
    const user = userEvent.setup();
    await user.keyboard('配对');
    await user.keyboard('{Enter}');
    expect(document.querySelector('.palette-overlay')).toBeNull();
    expect(active()).toBe(document.querySelector('.pair-code'));
    fireEvent.click(screen.getByText('关闭', { selector: '.pair-card button' }));
    expect(active()).toBe(field);
  });

  it('the approval centre keeps the note typed in it when an input method ends its composition with Escape', async () => {
    renderShell();
    overlays[0].open();
    const note = screen.getByPlaceholderText('例如：仅允许读取，不要修改');
    const user = userEvent.setup();
    await user.click(note);
    await user.keyboard('只读');
    escape({ isComposing: true });
    expect((screen.getByPlaceholderText('例如：仅允许读取，不要修改') as HTMLTextAreaElement).value).toBe('只读');
  });

  it('renaming from the session menu leaves the focus in the rename field', () => {
    renderShell();
    overlays[3].open();
    fireEvent.click(screen.getByRole('menuitem', { name: '重命名对话' }));
    expect(active()).toBe(screen.getByLabelText('重命名对话'));
  });
});
