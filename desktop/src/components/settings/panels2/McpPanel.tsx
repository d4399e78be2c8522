// The MCP servers that the kernel bridges as tools: one editable row per
// server, with its environment, a connection test and a JSON editor.
import type { KernelConfig } from '@tidewright/shared/types';
import { useApp } from '../../../state/store';
import { slice, type McpServer } from '../../../lib/settings-schema';
import { outcomeText } from '../../../lib/rpc-outcome';
import {
  applyServerJson,
  argsText,
  duplicateIds,
  newServer,
  readServers,
  serverJson,
  serverLabel,
  splitArgs,
} from '../../../lib/mcp-servers';
import { SaveBar, SectionCard, Switch, useDraft, useSettings, type PanelProps } from '../shared';
import { TextInput } from './TextInput';

/** A server in the draft with the arguments field's text as typed. */
interface ServerRow {
  server: McpServer;
  args: string;
}

/** The open JSON editor: its row, its text as typed, and why that text is not applied. */
interface JsonEditor {
  index: number;
  text: string;
  problem: string;
}

interface McpDraft {
  rows: ServerRow[];
  json: JsonEditor | null;
}

function rowOf(server: McpServer): ServerRow {
  return { server, args: argsText(server.args) };
}

/** The open JSON editor once row `removed` is gone: closed with its row, else still on its own server. */
function editorAfterRemoval(json: JsonEditor | null, removed: number): JsonEditor | null {
  if (!json || json.index === removed) return null;
  return json.index > removed ? { ...json, index: json.index - 1 } : json;
}

function readDraft(config: KernelConfig | null): McpDraft {
  return { rows: readServers(config).map(rowOf), json: null };
}

export function McpPanel({ flash }: PanelProps) {
  const { rpcCall } = useApp();
  const { config, save } = useSettings();
  const [draft, setDraft] = useDraft(readDraft);
  const { rows, json } = draft;
  const servers = rows.map((r) => r.server);
  const duplicates = new Set(duplicateIds(servers));

  const setRow = (index: number, change: (row: ServerRow) => ServerRow) =>
    setDraft((d) => ({ ...d, rows: d.rows.map((row, i) => (i === index ? change(row) : row)) }));
  const setServer = (index: number, patch: Partial<McpServer>) =>
    setRow(index, (row) => ({ ...row, server: { ...row.server, ...patch } }));

  const removeRow = (index: number) =>
    setDraft((d) => ({ rows: d.rows.filter((_, i) => i !== index), json: editorAfterRemoval(d.json, index) }));

  const toggleJson = (index: number) =>
    setDraft((d) => ({
      ...d,
      json: d.json?.index === index ? null : { index, text: serverJson(d.rows[index].server), problem: '' },
    }));

  const editJson = (text: string) =>
    setDraft((d) => {
      if (!d.json) return d;
      const index = d.json.index;
      const row = d.rows[index];
      const edit = applyServerJson(row.server, text);
      if (!edit.ok) return { ...d, json: { index, text, problem: edit.reason } };
      // Arguments set here show in the arguments field as well.
      const args = edit.server.args === row.server.args ? row.args : argsText(edit.server.args);
      return {
        rows: d.rows.map((r, i) => (i === index ? { server: edit.server, args } : r)),
        json: { index, text, problem: '' },
      };
    });

  const addServer = () =>
    setDraft((d) => ({ ...d, rows: [...d.rows, rowOf(newServer(d.rows.map((r) => r.server)))] }));

  const test = async (server: McpServer) => {
    const answer = await rpcCall('mcp/test', { id: server.id });
    flash(outcomeText(answer, '「' + serverLabel(server) + '」连接正常', '测试失败：', '内核未提供 mcp/test'));
  };

  const saveServers = () => {
    const twice = [...duplicates];
    if (twice.length > 0) {
      flash('服务器 id 重复：' + twice.map((id) => '「' + id + '」').join('、') + '，未保存');
      return false;
    }
    // Members of `mcp` other than `servers` go back as they were read.
    return save({ mcp: { ...slice(config, 'mcp'), servers } }, 'MCP 配置已保存');
  };

  return (
    <SectionCard title="MCP">
      <p className="settings-hint">
        Model Context Protocol 服务器（config.mcp.servers）。内核桥接为 <code>mcp__&lt;id&gt;__&lt;tool&gt;</code> 工具。
      </p>
      {rows.length > 0 ? (
        <div className="mcp-table">
          {rows.map(({ server, args }, index) => (
            <McpRow
              key={index}
              server={server}
              args={args}
              duplicate={duplicates.has(server.id)}
              json={json?.index === index ? json : null}
              onServer={(patch) => setServer(index, patch)}
              onArgs={(text) => setRow(index, (row) => ({ args: text, server: { ...row.server, args: splitArgs(text) } }))}
              onEnv={(env) => setServer(index, { env })}
              onTest={() => void test(server)}
              onToggleJson={() => toggleJson(index)}
              onJson={editJson}
              onRemove={() => removeRow(index)}
            />
          ))}
        </div>
      ) : null}
      <div className="settings-actions">
        <button type="button" className="btn btn-ghost lift" onClick={addServer}>
          添加服务器
        </button>
        <SaveBar label="保存 MCP 配置" onSave={saveServers} />
      </div>
    </SectionCard>
  );
}

interface McpRowProps {
  server: McpServer;
  args: string;
  duplicate: boolean;
  json: JsonEditor | null;
  onServer: (patch: Partial<McpServer>) => void;
  onArgs: (text: string) => void;
  onEnv: (env: McpServer['env']) => void;
  onTest: () => void;
  onToggleJson: () => void;
  onJson: (text: string) => void;
  onRemove: () => void;
}

function McpRow({ server, args, duplicate, json, onServer, onArgs, onEnv, onTest, onToggleJson, onJson, onRemove }: McpRowProps) {
  const setPair = (at: number, patch: Partial<McpServer['env'][number]>) =>
    onEnv(server.env.map((pair, i) => (i === at ? { ...pair, ...patch } : pair)));
  return (
    <>
      <div className="mcp-row mcp-row-full">
        <TextInput
          mono
          label="服务器 id"
          placeholder="id"
          aria-invalid={duplicate || undefined}
          title={duplicate ? '另有服务器使用同一 id' : undefined}
          value={server.id}
          onChange={(id) => onServer({ id })}
        />
        <TextInput label="服务器名称" placeholder="名称" value={server.name} onChange={(name) => onServer({ name })} />
        <TextInput mono label="命令" placeholder="command（如 npx）" value={server.command} onChange={(command) => onServer({ command })} />
        <TextInput mono label="参数" placeholder="args（空格分隔）" value={args} onChange={onArgs} />
        <div className="mcp-env">
          {server.env.map((pair, at) => (
            <div key={at} className="hook-row">
              <TextInput mono label="环境变量名" placeholder="KEY" value={pair.key} onChange={(key) => setPair(at, { key })} />
              <TextInput mono label="环境变量值" placeholder="value" value={pair.value} onChange={(value) => setPair(at, { value })} />
              <button type="button" className="btn btn-ghost btn-sm" onClick={() => onEnv(server.env.filter((_, i) => i !== at))}>
                移除
              </button>
            </div>
          ))}
          <div>
            <button type="button" className="btn btn-ghost btn-sm" onClick={() => onEnv([...server.env, { key: '', value: '' }])}>
              + 环境变量
            </button>
          </div>
        </div>
        <div className="mcp-actions">
          <Switch checked={server.enabled} label={serverLabel(server) + ' 启用'} onChange={(enabled) => onServer({ enabled })} />
          <button type="button" className="btn btn-ghost btn-sm" onClick={onTest}>
            测试连接
          </button>
          <button type="button" className="btn btn-ghost btn-sm" aria-expanded={json !== null} onClick={onToggleJson}>
            JSON
          </button>
          <button type="button" className="btn btn-ghost btn-sm" onClick={onRemove}>
            删除
          </button>
        </div>
      </div>
      {json ? (
        <div className="mcp-json">
          <textarea
            className="field-input mono"
            rows={6}
            aria-label="服务器配置 JSON"
            spellCheck={false}
            value={json.text}
            onChange={(e) => onJson(e.target.value)}
          />
          {json.problem ? (
            <span className="field-dim" role="status">
              未应用：{json.problem}
            </span>
          ) : null}
        </div>
      ) : null}
    </>
  );
}
