import { afterEach, describe, expect, it } from 'vitest';
import { cleanup, fireEvent, screen, waitFor, within } from '@testing-library/react';
import { McpPanel } from './McpPanel';
import { renderPanel, savedPatches } from './panel.fixture';

afterEach(cleanup);

const FILES = { id: 'files', name: '文件', command: 'npx', args: ['-y', 'fs-server'], env: [{ key: 'LEVEL', value: 'info' }], enabled: true };
const SEARCH = { id: 'search', name: '', command: 'uvx', args: [], env: [], enabled: false };
const STORED = { mcp: { servers: [FILES, SEARCH], timeout_s: 20 } };

const rows = () => [...document.querySelectorAll<HTMLElement>('.mcp-row')].map((r) => within(r));
const field = (row: number, name: string) => rows()[row].getByRole('textbox', { name }) as HTMLInputElement;
const jsonField = () => screen.queryByRole('textbox', { name: '服务器配置 JSON' }) as HTMLTextAreaElement | null;
const saveAll = () => fireEvent.click(screen.getByRole('button', { name: '保存 MCP 配置' }));

async function savedServers(app: ReturnType<typeof renderPanel>['app'], flash: ReturnType<typeof renderPanel>['flash']) {
  saveAll();
  await waitFor(() => expect(flash).toHaveBeenCalledWith('MCP 配置已保存'));
  return (savedPatches(app)[0] as { mcp: { servers: unknown[] } }).mcp.servers;
}

describe('the server rows', () => {
  it('show each server’s fields, environment and switch named after it', () => {
    renderPanel(McpPanel, STORED);
    expect(rows().map((r) => ['服务器 id', '服务器名称', '命令', '参数'].map((n) => (r.getByRole('textbox', { name: n }) as HTMLInputElement).value))).toEqual([
      ['files', '文件', 'npx', '-y fs-server'],
      ['search', '', 'uvx', ''],
    ]);
    expect(field(0, '环境变量名').value).toBe('LEVEL');
    expect(screen.getAllByRole('switch').map((s) => [s.getAttribute('aria-label'), s.getAttribute('aria-checked')])).toEqual([
      ['文件 启用', 'true'],
      ['search 启用', 'false'],
    ]);
  });

  it('save sends the draft list and keeps the other members of mcp', async () => {
    const { app, flash } = renderPanel(McpPanel, STORED);
    fireEvent.change(field(1, '服务器名称'), { target: { value: '搜索' } });
    fireEvent.click(screen.getByRole('switch', { name: '搜索 启用' }));
    fireEvent.click(rows()[0].getByRole('button', { name: '移除' }));
    fireEvent.click(rows()[1].getByRole('button', { name: '+ 环境变量' }));
    fireEvent.change(field(1, '环境变量名'), { target: { value: 'TOKEN' } });
    expect(app.spies.saveConfigResult).not.toHaveBeenCalled();
    saveAll();
    await waitFor(() => expect(flash).toHaveBeenCalledWith('MCP 配置已保存'));
    expect(savedPatches(app)).toEqual([
      {
        mcp: {
          timeout_s: 20,
          servers: [
            { ...FILES, env: [] },
            { ...SEARCH, name: '搜索', enabled: true, env: [{ key: 'TOKEN', value: '' }] },
          ],
        },
      },
    ]);
  });

  it('the arguments field keeps the text as typed and stores the pieces', async () => {
    const { app, flash } = renderPanel(McpPanel, STORED);
    fireEvent.change(field(1, '参数'), { target: { value: '-y ' } });
    expect(field(1, '参数').value).toBe('-y ');
    fireEvent.change(field(1, '参数'), { target: { value: '-y pkg' } });
    expect((await savedServers(app, flash))[1]).toMatchObject({ args: ['-y', 'pkg'] });
  });

  it.each([
    ['servers stored as an object', { mcp: { servers: { files: FILES } } }],
    ['mcp stored as a list', { mcp: [FILES] }],
    ['entries that are not objects', { mcp: { servers: ['files', null] } }],
  ])('%s show no rows, and a server can be added', (_name, config) => {
    renderPanel(McpPanel, config);
    expect(rows()).toHaveLength(0);
    fireEvent.click(screen.getByRole('button', { name: '添加服务器' }));
    expect(field(0, '服务器 id').value).toBe('server-1');
  });
});

describe('server ids', () => {
  it('with server-1 and server-2, deleting server-1 and adding gives server-3', async () => {
    const { app, flash } = renderPanel(McpPanel, { mcp: { servers: [{ ...FILES, id: 'server-1' }, { ...SEARCH, id: 'server-2' }] } });
    fireEvent.click(rows()[0].getByRole('button', { name: '删除' }));
    fireEvent.click(screen.getByRole('button', { name: '添加服务器' }));
    const servers = await savedServers(app, flash);
    expect(servers.map((s) => (s as { id: string }).id)).toEqual(['server-2', 'server-3']);
    expect(servers[1]).toEqual({ id: 'server-3', name: '新服务器', command: 'npx', args: [], env: [], enabled: true });
  });

  it('a save with an id held twice is refused and names it; the fields show it', async () => {
    const { app, flash } = renderPanel(McpPanel, STORED);
    fireEvent.change(field(1, '服务器 id'), { target: { value: 'files' } });
    expect(rows().map((r) => r.getByRole('textbox', { name: '服务器 id' }).getAttribute('aria-invalid'))).toEqual(['true', 'true']);
    saveAll();
    expect(flash).toHaveBeenCalledWith('服务器 id 重复：「files」，未保存');
    expect(app.spies.saveConfigResult).not.toHaveBeenCalled();
    fireEvent.change(field(1, '服务器 id'), { target: { value: 'files-2' } });
    expect(await savedServers(app, flash)).toHaveLength(2);
  });
});

describe('the connection test', () => {
  it.each([
    ['works', { ok: true, result: { ok: true } }, '「文件」连接正常'],
    ['fails with a message', { ok: false, error: 'MCP server is disabled: files' }, '测试失败：MCP server is disabled: files'],
    ['fails without one', { ok: false, error: '' }, '测试失败：内核未提供 mcp/test'],
  ] as const)('a test that %s says so', async (_name, answer, text) => {
    const { app, flash } = renderPanel(McpPanel, STORED);
    app.spies.rpcCall.mockResolvedValue(answer);
    fireEvent.click(rows()[0].getByRole('button', { name: '测试连接' }));
    await waitFor(() => expect(flash).toHaveBeenCalledWith(text));
    expect(app.spies.rpcCall).toHaveBeenCalledWith('mcp/test', { id: 'files' });
  });

  it('a server without a name is named by its id', async () => {
    const { app, flash } = renderPanel(McpPanel, STORED);
    app.spies.rpcCall.mockResolvedValue({ ok: true, result: {} });
    fireEvent.click(rows()[1].getByRole('button', { name: '测试连接' }));
    await waitFor(() => expect(flash).toHaveBeenCalledWith('「search」连接正常'));
  });
});

describe('the JSON editor', () => {
  it('opens on its row’s server, one at a time, and closes again', () => {
    renderPanel(McpPanel, STORED);
    fireEvent.click(rows()[0].getByRole('button', { name: 'JSON' }));
    expect(JSON.parse(jsonField()!.value)).toEqual(FILES);
    fireEvent.click(rows()[1].getByRole('button', { name: 'JSON' }));
    expect(screen.getAllByRole('textbox', { name: '服务器配置 JSON' })).toHaveLength(1);
    expect(JSON.parse(jsonField()!.value)).toEqual(SEARCH);
    fireEvent.click(rows()[1].getByRole('button', { name: 'JSON' }));
    expect(jsonField()).toBeNull();
  });

  it('a valid object is laid over the server; the row’s fields follow', async () => {
    const { app, flash } = renderPanel(McpPanel, STORED);
    fireEvent.click(rows()[0].getByRole('button', { name: 'JSON' }));
    fireEvent.change(jsonField()!, { target: { value: '{"command": "node", "args": ["server.js", "--port", "3"], "transport": "stdio"}' } });
    expect(field(0, '命令').value).toBe('node');
    expect(field(0, '参数').value).toBe('server.js --port 3');
    expect((await savedServers(app, flash))[0]).toEqual({ ...FILES, command: 'node', args: ['server.js', '--port', '3'], transport: 'stdio' });
  });

  it.each([
    ['unfinished text', '{"command": "no', 'JSON 尚不完整或有误'],
    ['args as text', '{"command": "node", "args": "-y pkg"}', '「args」须为文本列表'],
    ['env as a map', '{"env": {"TOKEN": "x"}}', '「env」须为由 {key, value} 组成的列表'],
  ])('%s keeps the text, says why, and leaves the server and the panel whole', async (_name, text, reason) => {
    const { app, flash } = renderPanel(McpPanel, STORED);
    fireEvent.click(rows()[0].getByRole('button', { name: 'JSON' }));
    fireEvent.change(jsonField()!, { target: { value: text } });
    expect(jsonField()!.value).toBe(text);
    expect(screen.getByRole('status').textContent).toBe('未应用：' + reason);
    // The row still renders and edits.
    fireEvent.change(field(0, '服务器名称'), { target: { value: '文件系统' } });
    expect((await savedServers(app, flash))[0]).toEqual({ ...FILES, name: '文件系统' });
  });

  it('deleting a row above the open editor keeps it on its server', () => {
    renderPanel(McpPanel, STORED);
    fireEvent.click(rows()[1].getByRole('button', { name: 'JSON' }));
    fireEvent.click(rows()[0].getByRole('button', { name: '删除' }));
    expect(JSON.parse(jsonField()!.value)).toEqual(SEARCH);
    expect(rows()[0].getByRole('button', { name: 'JSON' }).getAttribute('aria-expanded')).toBe('true');
  });
});
