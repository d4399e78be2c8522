import { afterEach, describe, expect, it } from 'vitest';
import { cleanup, fireEvent, screen } from '@testing-library/react';
import { ApprovalCenter } from './ApprovalCenter';
import { fakeApp } from './app.fixture';
import type { ApprovalState } from '../state/store';

afterEach(cleanup);

const ap = (id: string, over: Partial<ApprovalState> = {}): ApprovalState => ({
  call_id: id,
  tool: 'tool_' + id,
  args_preview: '{"path":"a.txt"}',
  reason: '',
  session_id: 's1',
  ts: 0,
  risk: 'normal',
  ...over,
});

const title = () => document.querySelector('.approval-title h2')?.textContent;

describe('ApprovalCenter queue', () => {
  it('shows no queue column for one approval and stays open with "队列已清空" once it is answered', () => {
    const app = fakeApp({ approvals: [ap('a')] });
    const { container } = app.render(<ApprovalCenter />);
    expect(screen.getByRole('dialog', { name: '审批中心' })).toBeTruthy();
    expect(container.querySelector('.approval-queue')).toBeNull();
    fireEvent.click(screen.getByText('允许这一次'));
    expect(app.spies.respondApproval).toHaveBeenCalledWith('a', 'once');
    app.set({ approvals: [] });
    expect(screen.getByText('队列已清空')).toBeTruthy();
  });

  it('after answering the third of three, shows the oldest remaining one', () => {
    const app = fakeApp({ approvals: [ap('a'), ap('b'), ap('c')] });
    const { container } = app.render(<ApprovalCenter />);
    expect(container.querySelector('.approval-queue-head')!.textContent).toBe('审批队列 3');
    fireEvent.click(container.querySelectorAll('.approval-queue-row')[2]);
    expect(title()).toBe('需要确认 · tool_c');
    fireEvent.click(screen.getByText('拒绝'));
    expect(app.spies.respondApproval).toHaveBeenCalledWith('c', 'deny');
    app.set({ approvals: [ap('a'), ap('b')] });
    expect(title()).toBe('需要确认 · tool_a');
  });

  it('keeps the same approval on screen when one before it is answered elsewhere', () => {
    const app = fakeApp({ approvals: [ap('a'), ap('b'), ap('c')] });
    const { container } = app.render(<ApprovalCenter />);
    fireEvent.click(container.querySelectorAll('.approval-queue-row')[2]);
    app.set({ approvals: [ap('a'), ap('c')] });
    expect(title()).toBe('需要确认 · tool_c');
    expect(container.querySelector('.approval-queue-row.active .approval-queue-tool')!.textContent).toBe('tool_c');
  });

  it('shows exactly 34 characters of a long preview in the queue row', () => {
    const long = '{"command":"' + 'x'.repeat(60) + '"}';
    const { container } = fakeApp({ approvals: [ap('a', { args_preview: long }), ap('b')] }).render(<ApprovalCenter />);
    expect(container.querySelector('.approval-queue-arg')!.textContent).toBe(long.slice(0, 34));
  });
});

describe('ApprovalDetail', () => {
  it('describes the risk under the title when the reason is empty, with a warning box for dangerous calls', () => {
    const { container } = fakeApp({ approvals: [ap('a', { risk: 'dangerous' })] }).render(<ApprovalCenter />);
    expect(container.querySelector('.approval-title p')!.textContent).toBe('该操作不可撤销或影响面大，命中高危档位，请仔细核对参数。');
    expect(container.querySelector('.risk-tag')!.textContent).toBe('DANGEROUS');
    expect(container.querySelector('.warnbox.warnbox-dangerous')).not.toBeNull();
  });

  it('shows the reason and no warning box for a normal call', () => {
    const { container } = fakeApp({ approvals: [ap('a', { reason: 'needs a file' })] }).render(<ApprovalCenter />);
    expect(container.querySelector('.approval-title p')!.textContent).toBe('needs a file');
    expect(container.querySelector('.warnbox')).toBeNull();
    expect(container.querySelector('.risk-tag')!.textContent).toBe('NORMAL');
  });

  it('lists argument rows with hot keys and unfolds the raw JSON', () => {
    const preview = JSON.stringify({ path: 'x', options: { force: true, depth: 2 } });
    const { container } = fakeApp({ approvals: [ap('a', { args_preview: preview })] }).render(<ApprovalCenter />);
    const rows = [...container.querySelectorAll('.args-row')].map((r) => [r.textContent, r.classList.contains('hot')]);
    expect(rows).toEqual([
      ['pathx', true],
      ['options.forcetrue', true],
      ['options.depth2', false],
    ]);
    const raw = container.querySelector('.raw-json')!;
    expect(raw.classList.contains('open')).toBe(false);
    fireEvent.click(screen.getByText('展开原始 JSON'));
    expect(raw.classList.contains('open')).toBe(true);
    expect(raw.textContent).toBe(JSON.stringify(JSON.parse(preview), null, 2));
    expect(screen.getByText('收起原始 JSON')).toBeTruthy();
  });

  it('shows a preview that is not JSON only in the raw block', () => {
    const { container } = fakeApp({ approvals: [ap('a', { args_preview: '{"cmd": "rm -r' })] }).render(<ApprovalCenter />);
    expect(container.querySelector('.args-grid')).toBeNull();
    expect(container.querySelector('.raw-json pre')!.textContent).toBe('{"cmd": "rm -r');
  });

  it.each([
    ['', '总是允许', ['a', 'always']],
    ['   ', '允许这一次', ['a', 'once', '   ']],
    ['只读', '拒绝', ['a', 'deny', '只读']],
  ])('note %j with %s sends %j', (note, button, args) => {
    const app = fakeApp({ approvals: [ap('a')] });
    app.render(<ApprovalCenter />);
    fireEvent.change(screen.getByPlaceholderText('例如：仅允许读取，不要修改'), { target: { value: note } });
    fireEvent.click(screen.getByText(button));
    expect(app.spies.respondApproval.mock.calls).toEqual([args]);
  });

  it('starts a fresh note when another approval is shown', () => {
    const app = fakeApp({ approvals: [ap('a'), ap('b')] });
    const { container } = app.render(<ApprovalCenter />);
    const note = () => screen.getByPlaceholderText('例如：仅允许读取，不要修改') as HTMLTextAreaElement;
    fireEvent.change(note(), { target: { value: 'for a' } });
    fireEvent.click(container.querySelectorAll('.approval-queue-row')[1]);
    expect(note().value).toBe('');
  });

  it('names the tool in the always-allow hint', () => {
    const { container } = fakeApp({ approvals: [ap('a', { tool: 'run_command' })] }).render(<ApprovalCenter />);
    expect(container.querySelector('.approval-hint')!.textContent).toBe(
      '「总是允许」会把 run_command 加入白名单高危档位建议只选「允许这一次」',
    );
  });
});
