"""In-memory kernel state and the JSON-RPC methods over it.

Every method takes the request's params object and answers a JSON-ready
result, or raises RpcError. Params are checked strictly (a wrong type or an
unknown id is -32602 with a message naming the member); members that a method
does not know are ignored so newer clients keep working.
"""

import copy
import datetime
import os
import re
import secrets
import threading

from . import __version__
from .events import EventBus

PARSE_ERROR = -32700
INVALID_REQUEST = -32600
METHOD_NOT_FOUND = -32601
INVALID_PARAMS = -32602
INTERNAL_ERROR = -32603
KERNEL_ERROR = -32000

MEMORY_TYPES = ("working", "episodic", "semantic", "procedural")
MAX_LIMIT = 1000

PROVIDER_IDS = (
    "xiaomi", "openai", "deepseek", "qwen-dashscope", "zhipu",
    "moonshot-kimi", "minimax", "siliconflow", "custom",
)


class RpcError(Exception):
    def __init__(self, code, message, data=None):
        super().__init__(message)
        self.code = code
        self.message = message
        self.data = data

    def to_json(self):
        err = {"code": self.code, "message": self.message}
        if self.data is not None:
            err["data"] = self.data
        return err


def _iso(moment):
    return moment.isoformat(timespec="milliseconds").replace("+00:00", "Z")


def now_iso():
    return _iso(datetime.datetime.now(datetime.timezone.utc))


def new_id(prefix):
    return "%s-%s" % (prefix, secrets.token_hex(4))


def default_config():
    return {
        "model": {"provider": "mock", "id": "mock-1"},
        "permissions": {"approval_mode": "confirm", "always_allow": []},
    }


# ---- params ---------------------------------------------------------------

_MISSING = object()


def _bad(message):
    raise RpcError(INVALID_PARAMS, message)


def _get(params, name, kind, required=True, allow_empty=True):
    value = params.get(name, _MISSING)
    if value is _MISSING or value is None:
        if required:
            _bad("missing param: %s" % name)
        return None
    if kind == "str":
        if not isinstance(value, str):
            _bad("param %s must be a string" % name)
        if not allow_empty and not value.strip():
            _bad("param %s must not be empty" % name)
    elif kind == "bool":
        if not isinstance(value, bool):
            _bad("param %s must be a boolean" % name)
    elif kind == "int":
        if isinstance(value, bool) or not isinstance(value, int):
            _bad("param %s must be an integer" % name)
    elif kind == "num":
        if isinstance(value, bool) or not isinstance(value, (int, float)):
            _bad("param %s must be a number" % name)
    elif kind == "obj":
        if not isinstance(value, dict):
            _bad("param %s must be an object" % name)
    elif kind == "str_list":
        if not isinstance(value, list) or not all(isinstance(v, str) for v in value):
            _bad("param %s must be a list of strings" % name)
    return value


def _limit(params, default):
    limit = _get(params, "limit", "int", required=False)
    if limit is None:
        return default
    if limit < 1:
        _bad("param limit must be at least 1")
    return min(limit, MAX_LIMIT)


def _memory_type(params, required):
    value = _get(params, "type", "str", required=required)
    if value is not None and value not in MEMORY_TYPES:
        _bad("param type must be one of %s" % ", ".join(MEMORY_TYPES))
    return value


# ---- seed data -------------------------------------------------------------

_SEED_SKILLS = [
    {
        "id": "concise-answers",
        "name": "简洁答复",
        "description": "先给结论，再列要点；中文为主，术语保留英文。",
        "source": "extracted",
        "keywords": ["summary", "总结", "答复"],
        "triggers": ["总结", "explain"],
        "uses": 12,
        "success_rate": 0.92,
        "body": "---\nname: 简洁答复\ndescription: 先给结论，再列要点；中文为主，术语保留英文。\n---\n\n"
                "# 简洁答复\n\n1. 第一段直接给出结论。\n2. 要点不超过五条。\n3. 代码放在 fenced code block 中。\n",
    },
    {
        "id": "safe-shell",
        "name": "安全执行命令",
        "description": "运行命令前说明影响，优先只读命令，破坏性操作先请求审批。",
        "source": "user",
        "keywords": ["shell", "command", "命令"],
        "triggers": ["run", "运行"],
        "uses": 5,
        "success_rate": 0.8,
        "body": "---\nname: 安全执行命令\ndescription: 运行命令前说明影响，优先只读命令，破坏性操作先请求审批。\n---\n\n"
                "# 安全执行命令\n\n- 先用 `git status` 与 `ls` 了解现状。\n- 删除、覆盖、安装类命令必须先审批。\n",
    },
    {
        "id": "code-review-lite",
        "name": "轻量代码审查",
        "description": "Review diffs for naming, error handling and missing tests.",
        "source": "extracted",
        "keywords": ["review", "审查", "diff"],
        "triggers": ["review"],
        "uses": 3,
        "success_rate": 0.67,
        "enabled": False,
        "body": "---\nname: 轻量代码审查\ndescription: Review diffs for naming, error handling and missing tests.\n---\n\n"
                "# Code review (lite)\n\n- Names say what things are.\n- Every error path is handled or reported.\n",
    },
]

_SEED_MEMORY = [
    ("semantic", "用户偏好中文答复，技术术语保留英文。", "语言偏好：中文 + 英文术语", "conversation", 0.9),
    ("procedural", "提交代码前先运行 make test，失败时不要提交。", "提交前运行测试", "skill:safe-shell", 0.85),
    ("episodic", "2026-12-01 帮用户整理了 demo-kernel 的接口清单。", "整理接口清单", "session", 0.7),
    ("working", "当前工作区：tidewright-demo（示例项目）。", "当前工作区", "kernel", 1.0),
]


class Kernel:
    """All kernel state behind one lock; the agent's turns run in threads and
    publish their events on the bus."""

    def __init__(self, fast=False, seed_sessions=0):
        from .agent import TurnRunner  # agent imports this module

        self.lock = threading.RLock()
        self.bus = EventBus()
        self.bus.add_listener(self._record_trace)
        self.fast = fast
        # Cleared by a test switch: answers stop mid-stream until it is set again.
        self.answers_released = threading.Event()
        self.answers_released.set()
        self.config = default_config()
        self.sessions = {}      # id -> session dict; insertion order = creation order
        self.groups = {}
        self.skills = {}
        self.memory = {}        # id -> MemoryItem
        self.next_memory_id = 1
        self.evolution = []
        self.worktrees = []
        self.approvals = {}     # call_id -> ApprovalWait
        self.runner = TurnRunner(self)
        self._seed(seed_sessions)
        self.methods = {
            "app/health": self.app_health,
            "config/get": self.config_get,
            "config/set": self.config_set,
            "session/list": self.session_list,
            "session/new": self.session_new,
            "session/prompt": self.session_prompt,
            "session/interrupt": self.session_interrupt,
            "session/history": self.session_history,
            "session/update": self.session_update,
            "session/delete": self.session_delete,
            "trace/list": self.trace_list,
            "groups/list": self.groups_list,
            "groups/create": self.groups_create,
            "groups/update": self.groups_update,
            "groups/delete": self.groups_delete,
            "groups/roundtable": self.groups_roundtable,
            "approval/respond": self.approval_respond,
            "memory/list": self.memory_list,
            "memory/search": self.memory_search,
            "memory/put": self.memory_put,
            "memory/forget": self.memory_forget,
            "skills/list": self.skills_list,
            "skills/set_enabled": self.skills_set_enabled,
            "skills/get": self.skills_get,
            "skills/save": self.skills_save,
            "skills/delete": self.skills_delete,
            "skills/install": self.skills_install,
            "evolution/list": self.evolution_list,
            "mcp/test": self.mcp_test,
            "browser/clear_cache": self.browser_clear_cache,
            "data/clear": self.data_clear,
            "worktree/list": self.worktree_list,
            "worktree/create": self.worktree_create,
            "worktree/remove": self.worktree_remove,
        }

    # ---- dispatch ----------------------------------------------------------

    def call(self, method, params):
        fn = self.methods.get(method)
        if fn is None:
            raise RpcError(METHOD_NOT_FOUND, "method not found: %s" % method)
        return fn(params)

    # ---- seeding -------------------------------------------------------------

    def _seed(self, seed_sessions):
        for raw in _SEED_SKILLS:
            skill = dict(raw)
            skill["created_at"] = "2026-11-20T09:30:00.000Z"
            skill["history"] = [
                {"at": "2026-11-20T09:30:00.000Z", "event": "created"},
                {"at": "2026-12-10T14:05:00.000Z", "event": "applied"},
            ]
            self.skills[skill["id"]] = skill
        for type_, content, summary, source, confidence in _SEED_MEMORY:
            self._add_memory(type_, content, summary, source, confidence)
        self.evolution = [
            {"id": "ev-1", "kind": "skill_promoted", "created_at": "2026-11-20T09:30:00.000Z",
             "summary": "「简洁答复」从 12 次成功对话中提炼为技能", "evidence": "12 uses, success rate 0.92"},
            {"id": "ev-2", "kind": "memory_consolidated", "created_at": "2026-12-05T08:00:00.000Z",
             "summary": "合并了 3 条关于语言偏好的记忆"},
            {"id": "ev-3", "kind": "behavior_tuned", "created_at": "2026-12-12T18:20:00.000Z",
             "summary": "运行命令前先说明影响", "evidence": "user feedback"},
        ]
        self.worktrees = [
            {"path": "/work/tidewright-worktrees/feature-notes", "branch": "feature-notes",
             "created_at": "2026-12-14T10:00:00.000Z"},
        ]
        # A second apart, the first newest: listed newest first, they read
        # 1, 2, 3… every time (stamps made in one loop can share a millisecond,
        # and their order would then change from run to run).
        seeded_at = datetime.datetime.now(datetime.timezone.utc)
        for i in range(seed_sessions):
            created = _iso(seeded_at - datetime.timedelta(seconds=i))
            sid = self._create_session("示例任务 %d：整理项目说明" % (i + 1), created)
            session = self.sessions[sid]
            session["messages"] += [
                {"role": "user", "content": "帮我整理一下项目说明", "ts": now_iso()},
                {"role": "assistant", "content": "## 项目说明\n\n- **目标**：桌面外壳\n- 运行 `make run`", "ts": now_iso()},
            ]
            session["traces"] += [
                {"ts": now_iso(), "kind": "turn_start", "data": {"turn_id": "t-seed-%d" % i}},
                {"ts": now_iso(), "kind": "turn_end", "data": {
                    "turn_id": "t-seed-%d" % i, "usage": {"input_tokens": 820, "output_tokens": 240},
                    "cost_usd": 0.0036, "duration_ms": 2100}},
            ]

    # ---- helpers ---------------------------------------------------------------

    def _create_session(self, title, created_at=None):
        sid = new_id("s")
        with self.lock:
            self.sessions[sid] = {
                "session_id": sid, "title": title, "created_at": created_at or now_iso(),
                "archived": False, "messages": [], "traces": [],
            }
        return sid

    def _session(self, params):
        sid = _get(params, "session_id", "str")
        with self.lock:
            session = self.sessions.get(sid)
        if session is None:
            _bad("unknown session: %s" % sid)
        return session

    @staticmethod
    def _summary(session):
        return {
            "session_id": session["session_id"],
            "title": session["title"],
            "created_at": session["created_at"],
            "message_count": len(session["messages"]),
            "archived": session["archived"],
        }

    def _add_memory(self, type_, content, summary="", source="", confidence=1.0):
        with self.lock:
            item = {
                "id": self.next_memory_id, "type": type_, "content": content,
                "summary": summary, "source": source, "confidence": confidence,
                "created_at": now_iso(),
            }
            self.memory[item["id"]] = item
            self.next_memory_id += 1
            return dict(item)

    def _record_trace(self, event):
        """Keeps every session event but the streamed pieces (the finished
        answer arrives whole) as the session's trace."""
        sid = event.get("session_id")
        if not sid or event.get("kind") == "assistant_delta":
            return
        data = {k: v for k, v in event.items() if k not in ("kind", "session_id", "seq")}
        with self.lock:
            session = self.sessions.get(sid)
            if session is not None:
                session["traces"].append({"ts": now_iso(), "kind": event["kind"], "data": data})

    def add_evolution(self, kind, summary, evidence=None):
        with self.lock:
            ev = {"id": new_id("ev"), "kind": kind, "created_at": now_iso(), "summary": summary}
            if evidence:
                ev["evidence"] = evidence
            self.evolution.append(ev)

    @staticmethod
    def _skill_info(skill):
        return {k: copy.deepcopy(v) for k, v in skill.items() if k not in ("body", "history")}

    def _skill(self, params):
        sid = _get(params, "id", "str", allow_empty=False)
        with self.lock:
            skill = self.skills.get(sid)
        if skill is None:
            _bad("unknown skill: %s" % sid)
        return skill

    # ---- app / config -----------------------------------------------------------

    def app_health(self, params):
        with self.lock:
            providers_cfg = self.config.get("providers")
            if not isinstance(providers_cfg, dict):
                providers_cfg = {}
            providers = [{"id": "mock", "configured": True}]
            for pid in PROVIDER_IDS:
                entry = providers_cfg.get(pid)
                key = entry.get("api_key") if isinstance(entry, dict) else None
                providers.append({"id": pid, "configured": bool(isinstance(key, str) and key.strip())})
            return {
                "ok": True,
                "kernel_version": __version__,
                "providers": providers,
                "models": [{"provider": "mock", "id": "mock-1", "label": "Mock 演示模型"}],
                "memory": {"count": len(self.memory)},
                "workspace": "tidewright-demo",
                "cwd": os.getcwd(),
                "sessions": len(self.sessions),
            }

    def config_get(self, params):
        with self.lock:
            return {"config": copy.deepcopy(self.config)}

    def config_set(self, params):
        patch = _get(params, "patch", "obj")
        with self.lock:
            for key, value in patch.items():
                self.config[key] = copy.deepcopy(value)
            return {"config": copy.deepcopy(self.config)}

    def permissions(self):
        with self.lock:
            perms = self.config.get("permissions")
            perms = perms if isinstance(perms, dict) else {}
            tools = self.config.get("tools_permissions")
            return {
                "approval_mode": perms.get("approval_mode", "confirm"),
                "always_allow": list(perms.get("always_allow") or []) if isinstance(perms.get("always_allow"), list) else [],
                "tools_permissions": dict(tools) if isinstance(tools, dict) else {},
            }

    # ---- sessions -----------------------------------------------------------------

    def session_list(self, params):
        with self.lock:
            ordered = sorted(self.sessions.values(), key=lambda s: s["created_at"], reverse=True)
            return {"sessions": [self._summary(s) for s in ordered]}

    def session_new(self, params):
        title = _get(params, "title", "str", required=False) or ""
        sid = self._create_session(title.strip())
        return {"session_id": sid}

    def session_prompt(self, params):
        session = self._session(params)
        text = _get(params, "text", "str", allow_empty=False).strip()
        turn_id = self.runner.start(session["session_id"], text)
        return {"accepted": True, "turn_id": turn_id}

    def session_interrupt(self, params):
        session = self._session(params)
        return {"interrupted": self.runner.interrupt(session["session_id"])}

    def session_history(self, params):
        session = self._session(params)
        limit = _limit(params, 200)
        with self.lock:
            return {"messages": copy.deepcopy(session["messages"][-limit:])}

    def session_update(self, params):
        session = self._session(params)
        title = _get(params, "title", "str", required=False)
        archived = _get(params, "archived", "bool", required=False)
        if title is None and archived is None:
            _bad("session/update needs title or archived")
        with self.lock:
            if title is not None:
                session["title"] = title.strip()
            if archived is not None:
                session["archived"] = archived
            return {"session": self._summary(session)}

    def session_delete(self, params):
        session = self._session(params)
        sid = session["session_id"]
        self.runner.interrupt(sid)
        with self.lock:
            self.sessions.pop(sid, None)
            for group in self.groups.values():
                group["session_ids"] = [s for s in group["session_ids"] if s != sid]
        return {"deleted": True}

    def trace_list(self, params):
        session = self._session(params)
        limit = _limit(params, 200)
        with self.lock:
            return {"events": copy.deepcopy(session["traces"][-limit:])}

    # ---- groups -----------------------------------------------------------------------

    def _check_sessions(self, ids):
        with self.lock:
            for sid in ids:
                if sid not in self.sessions:
                    _bad("unknown session: %s" % sid)

    def _group(self, params, name="id"):
        gid = _get(params, name, "str", allow_empty=False)
        with self.lock:
            group = self.groups.get(gid)
        if group is None:
            _bad("unknown group: %s" % gid)
        return group

    def groups_list(self, params):
        with self.lock:
            return {"groups": copy.deepcopy(list(self.groups.values()))}

    def groups_create(self, params):
        name = _get(params, "name", "str", allow_empty=False).strip()
        ids = _get(params, "session_ids", "str_list")
        self._check_sessions(ids)
        group = {"id": new_id("g"), "name": name, "session_ids": list(ids), "created_at": now_iso()}
        with self.lock:
            self.groups[group["id"]] = group
            return {"group": copy.deepcopy(group)}

    def groups_update(self, params):
        group = self._group(params)
        name = _get(params, "name", "str", required=False, allow_empty=False)
        ids = _get(params, "session_ids", "str_list", required=False)
        if ids is not None:
            self._check_sessions(ids)
        with self.lock:
            if name is not None:
                group["name"] = name.strip()
            if ids is not None:
                group["session_ids"] = list(ids)
            return {"group": copy.deepcopy(group)}

    def groups_delete(self, params):
        group = self._group(params)
        with self.lock:
            self.groups.pop(group["id"], None)
        return {"deleted": True}

    def groups_roundtable(self, params):
        group = self._group(params, "group_id")
        task = _get(params, "task", "str", allow_empty=False).strip()
        with self.lock:
            members = [sid for sid in group["session_ids"] if sid in self.sessions]
        if not members:
            _bad("group has no sessions: %s" % group["id"])
        return {"turn_ids": self.runner.start_roundtable(members, task)}

    # ---- approvals ------------------------------------------------------------------------

    def approval_respond(self, params):
        call_id = _get(params, "call_id", "str", allow_empty=False)
        approved = _get(params, "approved", "bool")
        note = _get(params, "note", "str", required=False)
        if not self.runner.resolve_approval(call_id, approved, note):
            _bad("no pending approval: %s" % call_id)
        return {"ok": True}

    # ---- memory -------------------------------------------------------------------------

    def memory_list(self, params):
        type_ = _memory_type(params, required=False)
        limit = _limit(params, 100)
        offset = _get(params, "offset", "int", required=False) or 0
        if offset < 0:
            _bad("param offset must not be negative")
        with self.lock:
            items = [m for m in reversed(list(self.memory.values())) if type_ is None or m["type"] == type_]
            return {"items": copy.deepcopy(items[offset:offset + limit]), "total": len(items)}

    def memory_search(self, params):
        query = _get(params, "query", "str").strip().lower()
        type_ = _memory_type(params, required=False)
        limit = _limit(params, 100)
        with self.lock:
            items = [
                m for m in reversed(list(self.memory.values()))
                if (type_ is None or m["type"] == type_)
                and (query in m["content"].lower() or query in m["summary"].lower())
            ]
            return {"items": copy.deepcopy(items[:limit])}

    def memory_put(self, params):
        type_ = _memory_type(params, required=True)
        content = _get(params, "content", "str", allow_empty=False)
        summary = _get(params, "summary", "str", required=False)
        source = _get(params, "source", "str", required=False)
        confidence = _get(params, "confidence", "num", required=False)
        if confidence is not None and not 0 <= confidence <= 1:
            _bad("param confidence must be between 0 and 1")
        item = self._add_memory(type_, content, summary if summary is not None else content[:40],
                                source or "user", 1.0 if confidence is None else confidence)
        return {"item": item}

    def memory_forget(self, params):
        mid = _get(params, "id", "int")
        with self.lock:
            if self.memory.pop(mid, None) is None:
                _bad("unknown memory item: %d" % mid)
        return {"forgotten": True}

    # ---- skills ---------------------------------------------------------------------------

    def skills_list(self, params):
        with self.lock:
            return {"skills": [self._skill_info(s) for s in self.skills.values()]}

    def skills_set_enabled(self, params):
        skill = self._skill(params)
        enabled = _get(params, "enabled", "bool")
        with self.lock:
            skill["enabled"] = enabled
            skill["history"].append({"at": now_iso(), "event": "enabled" if enabled else "disabled"})
            return {"skill": self._skill_info(skill)}

    def skills_get(self, params):
        skill = self._skill(params)
        with self.lock:
            return copy.deepcopy(skill)

    def skills_save(self, params):
        sid = _get(params, "id", "str", allow_empty=False).strip()
        name = _get(params, "name", "str", allow_empty=False).strip()
        body = _get(params, "body", "str")
        match = re.search(r"^description:\s*(.+)$", body, re.MULTILINE)
        with self.lock:
            old = self.skills.get(sid)
            skill = dict(old) if old else {
                "id": sid, "source": "user", "uses": 0, "success_rate": 0,
                "keywords": [], "triggers": [], "enabled": True, "created_at": now_iso(), "history": [],
            }
            skill.update(name=name, body=body,
                         description=match.group(1).strip() if match else skill.get("description", ""))
            skill["history"] = list(skill["history"]) + [{"at": now_iso(), "event": "edited" if old else "created"}]
            self.skills[sid] = skill
            return {"skill": self._skill_info(skill)}

    def skills_delete(self, params):
        skill = self._skill(params)
        with self.lock:
            self.skills.pop(skill["id"], None)
        return {"deleted": True}

    _GIT_URL = re.compile(r"^(?:https?://[\w.-]+(?::\d+)?/|git@[\w.-]+:)[\w./~-]+?(?:\.git)?/?$")

    def skills_install(self, params):
        url = _get(params, "url", "str", allow_empty=False).strip()
        if not self._GIT_URL.match(url):
            _bad("not a Git repository address: %s" % url)
        # The stand-in fetches nothing: it records a skill named after the repository.
        repo = re.sub(r"\.git$", "", url.rstrip("/").rsplit("/", 1)[-1].rsplit(":", 1)[-1])
        sid = re.sub(r"[^a-z0-9-]+", "-", repo.lower()).strip("-") or "skill"
        with self.lock:
            if sid in self.skills:
                raise RpcError(KERNEL_ERROR, "skill already installed: %s" % sid)
            skill = {
                "id": sid, "name": repo, "description": "Installed from %s" % url, "source": "git",
                "keywords": [], "triggers": [], "uses": 0, "success_rate": 0, "enabled": True,
                "created_at": now_iso(),
                "body": "---\nname: %s\ndescription: Installed from %s\n---\n\n# %s\n" % (repo, url, repo),
                "history": [{"at": now_iso(), "event": "installed"}],
            }
            self.skills[sid] = skill
            return {"skill": self._skill_info(skill)}

    def evolution_list(self, params):
        limit = _limit(params, 100)
        with self.lock:
            return {"events": copy.deepcopy(list(reversed(self.evolution))[:limit])}

    # ---- plug-ins, storage, worktrees -----------------------------------------------------------

    def mcp_test(self, params):
        server_id = _get(params, "id", "str", allow_empty=False)
        with self.lock:
            mcp = self.config.get("mcp")
            servers = mcp.get("servers") if isinstance(mcp, dict) else None
            servers = servers if isinstance(servers, list) else []
            server = next((s for s in servers if isinstance(s, dict) and s.get("id") == server_id), None)
        if server is None:
            _bad("unknown MCP server: %s" % server_id)
        if server.get("enabled") is False:
            raise RpcError(KERNEL_ERROR, "MCP server is disabled: %s" % server_id)
        if not str(server.get("command") or "").strip():
            raise RpcError(KERNEL_ERROR, "MCP server has no command: %s" % server_id)
        return {"ok": True, "tools": ["mcp__%s__echo" % server_id]}

    def browser_clear_cache(self, params):
        return {"ok": True, "cleared_bytes": 0}

    def data_clear(self, params):
        with self.lock:
            sids = list(self.sessions)
        for sid in sids:
            self.runner.interrupt(sid)
        with self.lock:
            self.sessions.clear()
            self.groups.clear()
            self.memory.clear()
            self.evolution.clear()
        return {"ok": True}

    def worktree_list(self, params):
        with self.lock:
            return {"worktrees": copy.deepcopy(self.worktrees)}

    _BRANCH = re.compile(r"^(?!-)(?!.*\.\.)(?!.*//)[A-Za-z0-9._/-]+(?<![/.])$")

    def worktree_create(self, params):
        branch = _get(params, "branch", "str", allow_empty=False).strip()
        base_dir = (_get(params, "base_dir", "str", required=False) or "").strip()
        if not self._BRANCH.match(branch) or branch.endswith(".lock"):
            _bad("invalid branch name: %s" % branch)
        base = base_dir.rstrip("/") or "/work/tidewright-worktrees"
        entry = {"path": "%s/%s" % (base, branch.replace("/", "-")), "branch": branch, "created_at": now_iso()}
        with self.lock:
            if any(w["branch"] == branch for w in self.worktrees):
                raise RpcError(KERNEL_ERROR, "branch already has a worktree: %s" % branch)
            self.worktrees.append(entry)
        return {"worktree": dict(entry)}

    def worktree_remove(self, params):
        path = _get(params, "path", "str", allow_empty=False)
        _get(params, "delete_branch", "bool", required=False)
        with self.lock:
            kept = [w for w in self.worktrees if w["path"] != path]
            if len(kept) == len(self.worktrees):
                _bad("unknown worktree: %s" % path)
            self.worktrees = kept
        return {"removed": True}
