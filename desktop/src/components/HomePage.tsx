// The start page: greeting, one composer that starts a task, the context bar,
// the next-up rows, quick chips and the run's totals.
import { useCallback, useEffect, useMemo, useRef, useState, type KeyboardEvent } from 'react';
import { useApp } from '../state/store';
import { greeting } from '../lib/cockpit';
import { approvalPatch, getApprovalMode, workspaceName, type ApprovalMode } from '../lib/kernel-config';
import { useModelGate } from '../lib/model-gate';
import { createDictationMerge } from '../lib/voice';
import { pickDirectory } from '../lib/system';
import {
  configuredContext,
  configuredEffort,
  configuredKey,
  modelChoicePatch,
  modelFieldPatch,
  pickerOptions,
} from '../lib/models';
import {
  ATTACH_KINDS,
  AUTH_OPTIONS,
  COMPOSER_LIMIT,
  ENV_KEY,
  GATE_TITLE,
  GATE_TOAST,
  NO_MODEL_FOOT,
  QUICK_CHIPS,
  WORKSPACE_KEY,
  connWord,
  folderNameOf,
  isSubmitKey,
  nextUpRows,
  readStored,
  restoredDraft,
  runTotals,
  withAttachTags,
  writeStored,
  type AttachKind,
} from '../lib/home';
import { brandAnimationSrcSet, brandAnimationUrl } from '../shell/brand';
import { MenuSelect, usePopupDismiss } from './MenuSelect';
import { ModelMenu } from './ModelMenu';
import { MicButton } from './MicButton';
import { Toast } from './Toast';
import { TypewriterPlaceholder } from './TypewriterPlaceholder';
import { AttachIcon, EnvIcon, FolderIcon, HomeCaret, PlusIcon, SendIcon } from './HomeIcons';
import '../styles/pages/home.css';

const AVATAR_SVG =
  '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 64 64">' +
  '<defs><linearGradient id="g" x1="0" y1="0" x2="1" y2="1">' +
  '<stop offset="0" stop-color="#A3CDB7"/><stop offset="1" stop-color="#4F7A66"/></linearGradient></defs>' +
  '<rect width="64" height="64" rx="32" fill="url(#g)"/>' +
  '<circle cx="32" cy="25" r="11" fill="#F4F7F4" opacity="0.95"/>' +
  '<path d="M10 58c3.2-11.2 12-18 22-18s18.8 6.8 22 18" fill="#F4F7F4" opacity="0.95"/>' +
  '</svg>';
const AVATAR_URL = 'data:image/svg+xml,' + encodeURIComponent(AVATAR_SVG);

type EnvMode = 'local' | 'cloud';
type CtxMenu = 'workspace' | 'env' | null;

const Sep = () => <span className="home-status-sep">·</span>;

/** Runs `fn` before the next paint (or at once where frames do not exist). */
function nextFrame(fn: () => void) {
  if (typeof requestAnimationFrame === 'function') requestAnimationFrame(() => fn());
  else fn();
}

export function HomePage() {
  const app = useApp();
  const { sessions, itemsBySession, runningBySession, health, config, appearance } = app;
  const gate = useModelGate(config);

  const [draft, setDraftState] = useState('');
  const draftRef = useRef('');
  const setDraft = useCallback((next: string | ((d: string) => string)) => {
    const value = typeof next === 'function' ? next(draftRef.current) : next;
    draftRef.current = value;
    setDraftState(value);
  }, []);
  const [committed, setCommitted] = useState('');
  const [toast, setToast] = useState('');
  const inputRef = useRef<HTMLTextAreaElement>(null);
  const mergeDictation = useRef(createDictationMerge(COMPOSER_LIMIT)).current;

  const modelOptions = useMemo(() => pickerOptions(health?.models), [health?.models]);
  // Before a task is submitted the typewriter owns the placeholder.
  const placeholder = committed ? '继续说，或换个任务…' : undefined;

  // ---- submit
  const awaitingConfig = useRef(false);
  const start = (text: string) => {
    setCommitted(text);
    // Only the submitted text leaves the composer; anything typed while it waited stays.
    setDraft((d) => (d.trim() === text ? '' : d));
    void app.runTask(text, { navigate: true }).then((created) => {
      // The session was not created: give the text back rather than lose it.
      if (!created) setDraft((d) => restoredDraft(d, text));
    });
  };
  const submit = () => {
    const text = draftRef.current.trim();
    if (text === '') return;
    if (gate.pending) {
      // The kernel's configuration is already asked for: the task waits for it,
      // its text still in the composer, and is then refused or started.
      if (awaitingConfig.current) return;
      awaitingConfig.current = true;
      void gate.afterConfig().then((admitted) => {
        awaitingConfig.current = false;
        if (admitted) start(text);
        else setToast(GATE_TOAST);
      });
      return;
    }
    if (gate.gateActive) {
      setToast(GATE_TOAST);
      return;
    }
    start(text);
  };

  const onKeyDown = (e: KeyboardEvent<HTMLTextAreaElement>) => {
    if (!isSubmitKey(e)) return;
    e.preventDefault();
    submit();
  };

  const focusAtEnd = () =>
    nextFrame(() => {
      const el = inputRef.current;
      if (!el) return;
      el.focus();
      const end = el.value.length;
      el.setSelectionRange(end, end);
    });

  const onTranscript = useCallback(
    (text: string, _isFinal: boolean, dictationId: number) => setDraft(mergeDictation(draftRef.current, text, dictationId)),
    [mergeDictation, setDraft],
  );

  // ---- model picker
  const onModel = (key: string) => {
    const patch = modelChoicePatch(key);
    if (patch) void app.saveConfig(patch);
  };

  return (
    <div className="home">
      <header className="home-top">
        <button type="button" className="home-avatar" title="打开用户中心" aria-label="打开用户中心" onClick={() => app.setView('user')}>
          <img className="home-avatar-img" src={AVATAR_URL} alt="" width={28} height={28} />
        </button>
      </header>

      <div className="home-hero">
        <div className="home-brand" aria-label="Tidewright">
          <img className="home-brand-gif" src={brandAnimationUrl} srcSet={brandAnimationSrcSet} alt="Tidewright" draggable={false} />
        </div>
        <h1 className="home-greeting">{greeting() + '呀，卡住的代码发来看看。'}</h1>

        <div className="home-input-wrap">
          <div className="home-input-line">
            <span className="home-input-caret mono" aria-hidden="true">
              ›
            </span>
            <textarea
              ref={inputRef}
              className="home-input"
              rows={1}
              value={draft}
              placeholder={placeholder}
              aria-label="任务"
              onChange={(e) => setDraft(e.target.value)}
              onKeyDown={onKeyDown}
            />
            {committed ? null : <TypewriterPlaceholder target={inputRef} prefix="试试：" motion={appearance?.motion !== false} />}
          </div>
          <div className="home-tool-row">
            <HomeAttach onFiles={(names) => {
              setDraft((d) => withAttachTags(d, names));
              focusAtEnd();
            }} />
            <MenuSelect<ApprovalMode>
              className="home-auth-menu"
              ariaLabel="工具授权"
              title="工具授权"
              value={getApprovalMode(config)}
              options={AUTH_OPTIONS}
              onChange={(mode) => void app.saveConfig(approvalPatch(config, mode))}
            />
            <span className="home-tool-spacer" />
            <ModelMenu
              className="home-model-menu"
              value={configuredKey(config)}
              options={modelOptions}
              effort={configuredEffort(config)}
              contextWindow={configuredContext(config)}
              gateTitle={gate.gateActive ? GATE_TITLE : '选择模型'}
              onModel={onModel}
              onEffort={(effort) => void app.saveConfig(modelFieldPatch(config, 'reasoning_effort', effort))}
              onContext={(tokens) => void app.saveConfig(modelFieldPatch(config, 'context_window', tokens))}
              onOpenKeys={() => app.setView('settings')}
            />
            {gate.gateActive ? <span className="model-warn-dot" title={GATE_TITLE} aria-hidden="true" /> : null}
            <MicButton onTranscript={onTranscript} />
            <button
              type="button"
              className="home-send"
              title="发送 (Enter)"
              aria-label="发送"
              disabled={draft.trim() === ''}
              onClick={submit}
            >
              <SendIcon />
            </button>
          </div>
        </div>

        <HomeContextBar />

        <section className="home-next">
          <div className="home-next-label">接着做</div>
          {sessions.length === 0 ? (
            <div className="home-next-empty">还没有任务——上面输入一句话即可开始。</div>
          ) : (
            <div className="home-next-rows">
              {nextUpRows(sessions, itemsBySession, runningBySession).map((row) => (
                <button key={row.sessionId} type="button" className="home-next-row lift" onClick={() => app.selectSession(row.sessionId)}>
                  <span className={'status-dot ' + (row.running ? 'dot-blue' : 'dot-gray')} />
                  <span className="home-next-title">{row.title}</span>
                  <span className="home-next-meta mono">{row.meta}</span>
                </button>
              ))}
            </div>
          )}
        </section>

        <div className="home-chips">
          {QUICK_CHIPS.map((chip) => (
            <button
              key={chip.label}
              type="button"
              className="home-chip lift"
              onClick={() => {
                setDraft(chip.prompt);
                focusAtEnd();
              }}
            >
              {chip.label}
            </button>
          ))}
          <button type="button" className="home-chip home-chip-more lift" title="更多快捷指令" onClick={() => app.setView('console')}>
            ›
          </button>
        </div>
      </div>

      <HomeFooter />

      {toast ? <Toast message={toast} onClose={() => setToast('')} /> : null}
    </div>
  );
}

// ------------------------------------------------------------ attachments

function HomeAttach({ onFiles }: { onFiles: (names: string[]) => void }) {
  const [open, setOpen] = useState(false);
  const wrapRef = useRef<HTMLDivElement>(null);
  const fileRef = useRef<HTMLInputElement>(null);
  usePopupDismiss(open, wrapRef, () => setOpen(false));

  const choose = (accept: string) => {
    setOpen(false);
    const input = fileRef.current;
    if (!input) return;
    input.accept = accept;
    input.value = '';
    input.click();
  };

  return (
    <div className="home-attach" ref={wrapRef}>
      <button
        type="button"
        className={'home-tool-btn' + (open ? ' open' : '')}
        title="添加图片 / 音频 / 视频 / 文件"
        aria-label="添加附件"
        aria-haspopup="menu"
        aria-expanded={open}
        onClick={() => setOpen((o) => !o)}
      >
        <PlusIcon />
      </button>
      {open ? (
        <div className="menu-select-pop attach-pop" role="menu">
          {ATTACH_KINDS.map((kind) => (
            <button key={kind.id} type="button" role="menuitem" className="menu-select-item" onClick={() => choose(kind.accept)}>
              <span className="menu-select-check">
                <AttachIcon kind={kind.id as AttachKind} />
              </span>
              <span className="menu-select-item-label">{kind.label}</span>
            </button>
          ))}
        </div>
      ) : null}
      <input
        ref={fileRef}
        type="file"
        multiple
        hidden
        data-testid="home-attach-input"
        onChange={(e) => {
          const names = Array.from(e.target.files ?? [], (f) => f.name);
          if (names.length > 0) onFiles(names);
        }}
      />
    </div>
  );
}

// ------------------------------------------------------------ context bar

function HomeContextBar() {
  const { health, saveConfig } = useApp();
  const [menu, setMenu] = useState<CtxMenu>(null);
  const [notice, setNotice] = useState('');
  const [chosen, setChosen] = useState<string | null>(() => readStored(WORKSPACE_KEY) || null);
  const [envMode, setEnvMode] = useState<EnvMode>(() => (readStored(ENV_KEY) === 'cloud' ? 'cloud' : 'local'));
  const barRef = useRef<HTMLDivElement>(null);
  const folderRef = useRef<HTMLInputElement>(null);
  const timers = useRef(new Set<ReturnType<typeof setTimeout>>());
  useEffect(() => {
    const pending = timers.current;
    return () => pending.forEach(clearTimeout);
  }, []);

  // Until a folder is chosen the label follows the kernel's workspace.
  const label = chosen ?? workspaceName(health);
  usePopupDismiss(menu !== null, barRef, () => setMenu(null));

  const showNotice = (text: string, ms: number) => {
    setNotice(text);
    const timer = setTimeout(() => {
      timers.current.delete(timer);
      setNotice('');
    }, ms);
    timers.current.add(timer);
  };

  const takeFolder = (name: string) => {
    setChosen(name);
    writeStored(WORKSPACE_KEY, name);
    void saveConfig({ workspace: name });
  };

  const chooseFolder = async () => {
    setMenu(null);
    if (typeof (window as { showDirectoryPicker?: unknown }).showDirectoryPicker === 'function') {
      const name = await pickDirectory();
      if (name === null) showNotice('未选择文件夹', 1800);
      else takeFolder(name || '已选文件夹');
      return;
    }
    const input = folderRef.current;
    if (!input) return;
    input.value = '';
    input.click();
  };

  const toggle = (which: Exclude<CtxMenu, null>) => setMenu((m) => (m === which ? null : which));

  return (
    <div className="home-context-bar" role="group" aria-label="工作区上下文" ref={barRef}>
      <div className="ctx-menu-wrap">
        <button
          type="button"
          className="home-ctx-item home-ctx-btn"
          title="选择工作区文件夹"
          aria-haspopup="menu"
          aria-expanded={menu === 'workspace'}
          onClick={() => toggle('workspace')}
        >
          <FolderIcon />
          <span className="ctx-label">{label}</span>
          <HomeCaret />
        </button>
        {menu === 'workspace' ? (
          <div className="ctx-menu" role="menu">
            <div className="ctx-menu-hint">{'当前：' + label}</div>
            <button type="button" role="menuitem" className="ctx-menu-item" onClick={() => void chooseFolder()}>
              选择文件夹…
            </button>
            <button
              type="button"
              role="menuitem"
              className="ctx-menu-item"
              onClick={() => {
                setChosen(null);
                writeStored(WORKSPACE_KEY, null);
                setMenu(null);
              }}
            >
              恢复默认工作区
            </button>
          </div>
        ) : null}
        <input
          ref={folderRef}
          type="file"
          hidden
          data-testid="home-folder-input"
          {...({ webkitdirectory: '' } as Record<string, string>)}
          onChange={(e) => takeFolder(folderNameOf(e.target.files))}
        />
      </div>
      <div className="ctx-menu-wrap">
        <button
          type="button"
          className="home-ctx-item home-ctx-btn"
          title="切换运行环境"
          aria-haspopup="menu"
          aria-expanded={menu === 'env'}
          onClick={() => toggle('env')}
        >
          <EnvIcon />
          <span className="ctx-label">{envMode === 'cloud' ? '云端' : '本地'}</span>
          <HomeCaret />
        </button>
        {menu === 'env' ? (
          <div className="ctx-menu" role="menu">
            <button
              type="button"
              role="menuitemradio"
              aria-checked={envMode === 'local'}
              className={'ctx-menu-item' + (envMode === 'local' ? ' on' : '')}
              onClick={() => {
                setEnvMode('local');
                writeStored(ENV_KEY, 'local');
                setMenu(null);
              }}
            >
              本地环境
            </button>
            <button
              type="button"
              role="menuitemradio"
              aria-checked={envMode === 'cloud'}
              className={'ctx-menu-item' + (envMode === 'cloud' ? ' on' : '')}
              onClick={() => {
                setMenu(null);
                showNotice('云端环境正在开发中', 2200);
              }}
            >
              云端环境
              <span className="ctx-menu-tag">开发中</span>
            </button>
          </div>
        ) : null}
      </div>
      {notice ? (
        <span className="ctx-notice" role="status">
          {notice}
        </span>
      ) : null}
    </div>
  );
}

// ----------------------------------------------------------------- footer

function HomeFooter() {
  const { connection, sessionMeta, config } = useApp();
  const gate = useModelGate(config);
  const word = connWord(connection);
  const totals = runTotals(sessionMeta);
  return (
    <footer className="home-foot">
      <span className={'conn-chip conn-' + connection}>
        <span className="conn-dot" />
        {word}
      </span>
      <span className="home-foot-right mono">
        {gate.gateActive ? (
          <span className="home-foot-nomodel">{NO_MODEL_FOOT}</span>
        ) : (
          <>
            {'tokens ' + totals.tokens} <Sep /> {'cost ' + totals.cost}
            {gate.demoActive ? <span className="home-status-sep">{' · 演示模型'}</span> : null}
          </>
        )}
      </span>
    </footer>
  );
}
