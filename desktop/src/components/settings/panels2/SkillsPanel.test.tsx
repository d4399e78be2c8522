import { describe, expect, it, vi } from 'vitest';
import { fireEvent, screen, waitFor, within } from '@testing-library/react';
import type { SkillInfo } from '@tidewright/shared/types';
import type { RpcCallResult } from '../../../state/store-types';
import { renderWithStore as withStore } from '../../app.fixture';
import { pickTextFile } from '../../../lib/system';
import { SkillsPanel } from './SkillsPanel';
import { confirmEachTest, renderPanel } from './panel.fixture';

vi.mock('../../../lib/system', async (original) => ({ ...(await original<object>()), pickTextFile: vi.fn() }));

const SKILLS = [
  { id: 'concise', name: '简洁答复', description: '', source: 'user' },
  { id: 'safe-shell', name: '安全执行命令', description: '', source: 'user' },
] as SkillInfo[];
const BODY = '---\nname: 简洁答复\n---\n\n正文';

const confirm = confirmEachTest();

function setup(answers: Record<string, RpcCallResult> = {}, skills = SKILLS) {
  const panel = renderPanel(SkillsPanel, {}, { skills });
  panel.app.spies.rpcCall.mockImplementation(async (method: string) => answers[method] ?? { ok: true, result: {} });
  return panel;
}
const rowOf = (id: string) => within(screen.getByText(id).closest('.about-row') as HTMLElement);
const calls = (app: ReturnType<typeof setup>['app']) => app.spies.rpcCall.mock.calls;
const editor = () => document.querySelector('.hook-group');
const bodyField = () => screen.getByRole('textbox', { name: 'SKILL.md（YAML frontmatter + 正文）' }) as HTMLTextAreaElement;

describe('the list', () => {
  it('loads the skills on mount and lists each with its id', () => {
    const { app } = setup();
    expect(app.spies.loadSkills).toHaveBeenCalledTimes(1);
    expect([...document.querySelectorAll('.about-row')].map((r) => r.querySelector('b')!.textContent + ' ' + r.querySelector('.mono')!.textContent)).toEqual([
      '简洁答复 concise',
      '安全执行命令 safe-shell',
    ]);
  });

  it.each([
    ['none', null, '暂无技能。新建或从 Git 安装一个。'],
    ['a failed load', 'skills/list failed', '读取技能失败：skills/list failed'],
  ])('with %s it says so', (_name, skillsError, text) => {
    renderPanel(SkillsPanel, {}, { skills: [], skillsError });
    expect(screen.getByText(text)).toBeTruthy();
  });
});

describe('editing a skill', () => {
  it('opens the stored SKILL.md, saves id, name and body, then closes and reloads', async () => {
    const { app, flash } = setup({ 'skills/get': { ok: true, result: { id: 'concise', name: '简洁答复', body: BODY } } });
    fireEvent.click(rowOf('concise').getByRole('button', { name: '编辑' }));
    await screen.findByText('编辑技能：concise');
    expect(bodyField().value).toBe(BODY);
    fireEvent.change(bodyField(), { target: { value: BODY + '\n1. 新步骤' } });
    fireEvent.change(screen.getByRole('textbox', { name: '技能名称' }), { target: { value: '简洁' } });
    fireEvent.click(screen.getByRole('button', { name: '保存技能' }));
    // One busy text for the editor and the Git row: it shows in both.
    expect(screen.getAllByText('保存中…')).toHaveLength(2);
    await waitFor(() => expect(flash).toHaveBeenCalledWith('技能已保存'));
    expect(calls(app)).toEqual([
      ['skills/get', { id: 'concise' }],
      ['skills/save', { id: 'concise', name: '简洁', body: BODY + '\n1. 新步骤' }],
    ]);
    expect(editor()).toBeNull();
    expect(screen.queryByText('保存中…')).toBeNull();
    expect(app.spies.loadSkills).toHaveBeenCalledTimes(2);
  });

  it('a save answered after a newer editor was opened closes only the saved one', async () => {
    const { app, flash } = setup();
    let answer!: (result: RpcCallResult) => void;
    const others = app.spies.rpcCall.getMockImplementation()!;
    app.spies.rpcCall.mockImplementation((method: string, params: unknown) =>
      method === 'skills/save' ? new Promise<RpcCallResult>((resolve) => (answer = resolve)) : others(method, params),
    );
    fireEvent.click(screen.getByRole('button', { name: '新建技能' }));
    fireEvent.change(bodyField(), { target: { value: '第一份' } });
    fireEvent.click(screen.getByRole('button', { name: '保存技能' }));
    fireEvent.click(screen.getByRole('button', { name: '取消' }));
    fireEvent.click(screen.getByRole('button', { name: '新建技能' }));
    fireEvent.change(bodyField(), { target: { value: '更新的草稿' } });
    answer({ ok: true, result: {} });
    await waitFor(() => expect(flash).toHaveBeenCalledWith('技能已保存'));
    expect(bodyField().value).toBe('更新的草稿');
    expect(app.spies.loadSkills).toHaveBeenCalledTimes(2);
  });

  it.each([
    ['an error with a message', { ok: false, error: 'unknown skill: concise' }, '读取技能失败：unknown skill: concise'],
    ['an error without one', { ok: false, error: '' }, '读取技能失败：内核未提供 skills/get'],
    ['an answer without a body', { ok: true, result: { name: '简洁答复' } }, '读取技能失败：内核未返回 SKILL.md 正文'],
  ] as const)('a skills/get with %s opens no editor and says why', async (_name, answer, text) => {
    const { app, flash } = setup({ 'skills/get': answer });
    fireEvent.click(rowOf('concise').getByRole('button', { name: '编辑' }));
    await waitFor(() => expect(flash).toHaveBeenCalledWith(text));
    expect(editor()).toBeNull();
    expect(calls(app).map((c) => c[0])).toEqual(['skills/get']);
  });

  it('a slow skills/get answered after a new draft was opened is dropped', async () => {
    let answer: (a: RpcCallResult) => void = () => {};
    const { app } = setup();
    app.spies.rpcCall.mockImplementationOnce(() => new Promise((resolve) => (answer = resolve)));
    fireEvent.click(rowOf('concise').getByRole('button', { name: '编辑' }));
    fireEvent.click(screen.getByRole('button', { name: '新建技能' }));
    answer({ ok: true, result: { name: '简洁答复', body: BODY } });
    await waitFor(() => expect(app.spies.rpcCall).toHaveBeenCalledTimes(1));
    await new Promise((r) => setTimeout(r, 0));
    expect(screen.getByText('新建技能', { selector: '.field-label' })).toBeTruthy();
    expect(bodyField().value).toBe('');
  });

  it.each([
    ['a message', { ok: false, error: 'name must not be empty' }, '保存失败：name must not be empty'],
    ['none', { ok: false, error: '' }, '保存失败：内核未提供 skills/save（契约并行开发中）'],
  ] as const)('a failed save with %s keeps the editor open', async (_name, answer, text) => {
    const { app, flash } = setup({ 'skills/save': answer });
    fireEvent.click(screen.getByRole('button', { name: '新建技能' }));
    fireEvent.click(screen.getByRole('button', { name: '保存技能' }));
    await waitFor(() => expect(flash).toHaveBeenCalledWith(text));
    expect(editor()).not.toBeNull();
    expect(screen.queryByText('保存中…')).toBeNull();
    expect(app.spies.loadSkills).toHaveBeenCalledTimes(1);
  });

  it('a new skill gets a time-based id; 取消 drops the draft', () => {
    vi.spyOn(Date, 'now').mockReturnValue(1_700_000_000_000);
    setup();
    fireEvent.click(screen.getByRole('button', { name: '新建技能' }));
    expect(screen.getByText('新建技能', { selector: '.field-label' })).toBeTruthy();
    expect((screen.getByRole('textbox', { name: '技能名称' }) as HTMLInputElement).value).toBe('新技能');
    expect(bodyField().placeholder.split('\n')).toEqual(['---', 'name: 我的技能', 'description: 做什么', '---', '', '步骤：', '1. …']);
    fireEvent.click(screen.getByRole('button', { name: '取消' }));
    expect(editor()).toBeNull();
  });

  it('an imported file opens a new draft named after it; nothing reaches the kernel before saving', async () => {
    vi.mocked(pickTextFile).mockResolvedValue({ name: 'My Skill.MD', text: BODY });
    const { app, flash } = setup();
    fireEvent.click(screen.getByRole('button', { name: '选择 .md 文件导入' }));
    await waitFor(() => expect(flash).toHaveBeenCalledWith('已读入技能文件，确认后保存'));
    expect(pickTextFile).toHaveBeenCalledWith('.md');
    expect((screen.getByRole('textbox', { name: '技能名称' }) as HTMLInputElement).value).toBe('My Skill');
    expect(bodyField().value).toBe(BODY);
    expect(app.spies.rpcCall).not.toHaveBeenCalled();
  });
});

describe('deleting a skill', () => {
  it('a declined confirmation changes nothing', () => {
    confirm().mockReturnValue(false);
    const { app } = setup();
    fireEvent.click(rowOf('safe-shell').getByRole('button', { name: '删除' }));
    expect(confirm()).toHaveBeenCalledWith('删除技能「安全执行命令」？此操作无法恢复。');
    expect(app.spies.rpcCall).not.toHaveBeenCalled();
  });

  it.each([
    ['deleted', { ok: true, result: { deleted: true } }, '技能已删除'],
    ['refused with a message', { ok: false, error: 'unknown skill: safe-shell' }, '删除失败：unknown skill: safe-shell'],
    ['refused without one', { ok: false, error: '' }, '删除失败：内核未提供 skills/delete'],
  ] as const)('%s: flashes it and reloads the list', async (_name, answer, text) => {
    const { app, flash } = setup({ 'skills/delete': answer });
    fireEvent.click(rowOf('safe-shell').getByRole('button', { name: '删除' }));
    await waitFor(() => expect(flash).toHaveBeenCalledWith(text));
    expect(calls(app)).toEqual([['skills/delete', { id: 'safe-shell' }]]);
    await waitFor(() => expect(app.spies.loadSkills).toHaveBeenCalledTimes(2));
  });
});

describe('installing from Git', () => {
  const field = () => screen.getByRole('textbox', { name: 'Git 仓库地址' }) as HTMLInputElement;

  it.each(['', '   '])('an address of %j says so and sends nothing', (text) => {
    const { app, flash } = setup();
    fireEvent.change(field(), { target: { value: text } });
    fireEvent.click(screen.getByRole('button', { name: '安装' }));
    expect(flash).toHaveBeenCalledWith('请输入 Git 仓库地址');
    expect(app.spies.rpcCall).not.toHaveBeenCalled();
  });

  it.each([
    ['installed', { ok: true, result: {} }, '技能已从 Git 安装', ''],
    ['refused with a message', { ok: false, error: 'not a Git repository address: x' }, '安装失败：not a Git repository address: x', ' https://git.example.com/a/b.git '],
    ['refused without one', { ok: false, error: '' }, '安装失败：内核未提供 skills/install（契约并行开发中）', ' https://git.example.com/a/b.git '],
  ] as const)('%s: sends the trimmed address and flashes the outcome', async (_name, answer, text, left) => {
    const { app, flash } = setup({ 'skills/install': answer });
    fireEvent.change(field(), { target: { value: ' https://git.example.com/a/b.git ' } });
    fireEvent.click(screen.getByRole('button', { name: '安装' }));
    expect(screen.getByText('安装中…')).toBeTruthy();
    await waitFor(() => expect(flash).toHaveBeenCalledWith(text));
    expect(calls(app)).toEqual([['skills/install', { url: 'https://git.example.com/a/b.git' }]]);
    expect(field().value).toBe(left);
    expect(screen.queryByText('安装中…')).toBeNull();
    expect(app.spies.loadSkills).toHaveBeenCalledTimes(answer.ok ? 2 : 1);
  });

  it('Enter installs, except while an input method is composing', async () => {
    const { app } = setup();
    fireEvent.change(field(), { target: { value: 'git@git.example.com:a/b.git' } });
    fireEvent.keyDown(field(), { key: 'Enter', keyCode: 229 });
    expect(app.spies.rpcCall).not.toHaveBeenCalled();
    fireEvent.keyDown(field(), { key: 'Enter', keyCode: 13 });
    await waitFor(() => expect(calls(app)).toEqual([['skills/install', { url: 'git@git.example.com:a/b.git' }]]));
  });
});

describe('editing a skill through the store', () => {
  // The panel, the store and its boundary are real; only the gateway is a table.
  const renderWithStore = async (detail: unknown) => {
    const flash = vi.fn();
    const { client } = await withStore(<SkillsPanel flash={flash} />, {
      'skills/list': { skills: SKILLS },
      'skills/get': detail,
      'skills/save': {},
    });
    return { client, flash };
  };

  it.each([
    ['without a body', { id: 'concise', name: '简洁答复', description: '', source: 'user', history: [] }],
    ['with a null body', { id: 'concise', name: '简洁答复', body: null }],
    ['with a body that is not a text', { id: 'concise', name: '简洁答复', body: { text: BODY } }],
  ])('a skills/get answer %s opens no editor, so nothing can save over the skill', async (_name, detail) => {
    const { client, flash } = await renderWithStore(detail);
    fireEvent.click((await screen.findByText('concise')).closest('.about-row')!.querySelector('button')!);
    await waitFor(() => expect(flash).toHaveBeenCalledWith('读取技能失败：内核未返回 SKILL.md 正文'));
    expect(editor()).toBeNull();
    expect(screen.queryByRole('button', { name: '保存技能' })).toBeNull();
    expect(client.methods()).not.toContain('skills/save');
  });

  it('a skills/get answer with its body opens the editor on it', async () => {
    await renderWithStore({ id: 'concise', name: '简洁答复', body: BODY });
    fireEvent.click((await screen.findByText('concise')).closest('.about-row')!.querySelector('button')!);
    await screen.findByText('编辑技能：concise');
    expect(bodyField().value).toBe(BODY);
  });
});
