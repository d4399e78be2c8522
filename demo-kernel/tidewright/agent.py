"""The scripted agent: every accepted prompt plays one deterministic turn.
A session runs one turn at a time; prompts sent meanwhile are queued
(TurnRunner says how followup_mode changes that).

A turn sends, in this order: turn_start, status, plan_update (three steps),
skill_applied, tool_call_start/_end for read_file, a second tool call,
plan_update (a fourth step added), memory_written, status, the answer as many
assistant_delta pieces, assistant_message and turn_end with usage, cost and
duration. Every turn ends with turn_end (an interrupted one too, with
"interrupted": true) or, for a simulated failure, with error.

Which second tool is used is decided by the prompt's text alone:
- `run_command` (a risky tool) when the text holds one of the words "run",
  "command", "shell" or "approve" (whole words, any case) or one of "命令",
  "运行", "执行", "审批". Its command is the first `backquoted` text of the
  prompt, else "git status --short".
- `list_dir` otherwise.
Every tool call goes by the configuration: tools_permissions[tool] "allow"
runs it and "deny" refuses it (tool_call_end with ok false, and the turn goes
on). A risky tool, and any tool set to "ask" there, then goes by
permissions.approval_mode: "auto" runs it, "deny" refuses it, and "confirm"
(the default) asks with approval_request unless the tool is in
permissions.always_allow; other tools run. An asking turn waits for
approval/respond (a denial ends the call with ok false and the turn goes on),
for an interrupt, or ten minutes (counted as a denial).

A prompt holding "simulate error" or "模拟错误" fails after its first status
with an error event instead of a turn_end.

TIDEWRIGHT_DEMO_FAST=1 drops every pause; otherwise the turn is paced like a
model streaming its answer (a few seconds per turn).
"""

import re
import secrets
import threading
import time

from .kernel import KERNEL_ERROR, RpcError, now_iso

RISKY_TOOLS = ("run_command",)
APPROVAL_TIMEOUT_S = 600
_RISKY_WORDS = re.compile(r"\b(run|command|shell|approve)\b|命令|运行|执行|审批", re.IGNORECASE)
_FAIL_WORDS = re.compile(r"simulate error|模拟错误", re.IGNORECASE)
_PIECE_SIZES = (6, 9, 4, 11, 7, 5, 10, 8)


class Interrupted(Exception):
    pass


class ApprovalWait:
    def __init__(self, turn, call_id):
        self.turn = turn
        self.call_id = call_id
        self.event = threading.Event()
        self.approved = False
        self.note = None


class Turn:
    def __init__(self, runner, session_id, turn_id, text):
        self.runner = runner
        self.kernel = runner.kernel
        self.session_id = session_id
        self.turn_id = turn_id
        self.text = text
        self.cancel = threading.Event()
        self.started = time.monotonic()
        self.streamed = ""
        self.input_tokens = 0
        self.output_tokens = 0

    # ---- plumbing ------------------------------------------------------------

    def emit(self, kind, **fields):
        event = {"kind": kind, "session_id": self.session_id}
        event.update(fields)
        return self.kernel.bus.publish(event)

    def pause(self, seconds):
        if self.cancel.wait(0 if self.kernel.fast else seconds):
            raise Interrupted()

    def hold_while_answers_held(self):
        # Test-only path (the switch is off in normal runs, so this never waits
        # there): a short wait per round keeps an interrupt working meanwhile.
        while not self.kernel.answers_released.is_set():
            if self.cancel.wait(0.02):
                raise Interrupted()

    def elapsed_ms(self):
        return int((time.monotonic() - self.started) * 1000)

    def cost(self):
        return round(self.input_tokens * 0.0000015 + self.output_tokens * 0.000006, 6)

    def usage(self):
        return {"input_tokens": self.input_tokens, "output_tokens": self.output_tokens}

    def add_message(self, role, content):
        with self.kernel.lock:
            session = self.kernel.sessions.get(self.session_id)
            if session is not None:
                session["messages"].append({"role": role, "content": content, "ts": now_iso()})

    # ---- the script ------------------------------------------------------------

    def run(self):
        try:
            self.script()
        except Interrupted:
            if self.streamed:
                self.add_message("assistant", self.streamed)
            self.emit("status", text="已中断")
            self.emit("turn_end", turn_id=self.turn_id, usage=self.usage(), cost_usd=self.cost(),
                      duration_ms=self.elapsed_ms(), interrupted=True)
        except Exception as exc:  # the turn must still end for the client
            self.emit("error", turn_id=self.turn_id, message="内核内部错误：%s" % exc)

    def script(self):
        text = self.text
        risky = bool(_RISKY_WORDS.search(text))
        self.input_tokens = 900 + 3 * len(text)
        self.emit("turn_start", turn_id=self.turn_id, text=text)
        self.emit("status", turn_id=self.turn_id, text="正在理解任务…")
        self.pause(0.4)
        if _FAIL_WORDS.search(text):
            self.emit("error", turn_id=self.turn_id, message="模拟的内核错误：模型服务暂时不可用（mock）")
            return

        steps = ["理解任务与上下文", "查阅工作区文件", "运行命令并检查输出" if risky else "列出相关目录"]
        self.emit("plan_update", turn_id=self.turn_id, steps=list(steps))
        self.pause(0.3)

        skill = self.pick_skill(risky)
        if skill:
            self.emit("skill_applied", turn_id=self.turn_id, skill_id=skill["id"], skill_name=skill["name"])

        first = self.permitted_call("read_file", '{"path": "README.md"}',
                                    result="# tidewright-demo\n\nA sample workspace for the Tidewright desktop demo.",
                                    seconds=0.6, done="读取了 `README.md`，确认了项目结构。")

        if risky:
            match = re.search(r"`([^`]+)`", text)
            command = match.group(1).strip() if match else "git status --short"
            second = self.risky_call("run_command", command)
        else:
            second = self.permitted_call("list_dir", '{"path": "."}', result="README.md\ndesktop/\ndemo-kernel/\nshell/",
                                         seconds=0.5, done="列出了工作区根目录，找到 `desktop/`、`demo-kernel/` 与 `shell/`。")

        steps.append("整理答复")
        self.emit("plan_update", turn_id=self.turn_id, steps=list(steps))
        self.pause(0.2)

        item = self.kernel._add_memory("episodic", "用户请求：%s" % text[:200], "任务：%s" % text[:40],
                                       "session:%s" % self.session_id, 0.8)
        self.emit("memory_written", turn_id=self.turn_id, id=item["id"], type=item["type"], summary=item["summary"])
        self.emit("status", turn_id=self.turn_id, text="正在撰写答复…")
        self.pause(0.3)

        answer = self.compose(first, second)
        self.output_tokens = len(answer)
        i = 0
        n = 0
        while i < len(answer):
            piece = answer[i:i + _PIECE_SIZES[n % len(_PIECE_SIZES)]]
            i += len(piece)
            n += 1
            self.pause(0.035)
            self.streamed += piece
            self.emit("assistant_delta", turn_id=self.turn_id, text=piece)
            self.hold_while_answers_held()
        self.add_message("assistant", answer)
        self.emit("assistant_message", turn_id=self.turn_id, text=answer)
        self.emit("turn_end", turn_id=self.turn_id, usage=self.usage(), cost_usd=self.cost(),
                  duration_ms=self.elapsed_ms())

    def pick_skill(self, risky):
        with self.kernel.lock:
            enabled = [s for s in self.kernel.skills.values() if s.get("enabled", True)]
            if not enabled:
                return None
            skill = next((s for s in enabled if risky and s["id"] == "safe-shell"), enabled[0])
            skill["uses"] = int(skill.get("uses") or 0) + 1
            skill.setdefault("history", []).append({"at": now_iso(), "event": "applied"})
            picked = {"id": skill["id"], "name": skill["name"]}
        self.kernel.add_evolution("skill_applied", "在任务中应用了技能「%s」" % picked["name"], self.turn_id)
        return picked

    def tool_call(self, tool, args_preview, ok, result, seconds, call_id=None, started=None):
        """A call from its start (unless `started` says when it began) to its end."""
        if started is None:
            call_id = call_id or "c-%s" % secrets.token_hex(4)
            started = time.monotonic()
            self.emit("tool_call_start", turn_id=self.turn_id, call_id=call_id, tool=tool, args_preview=args_preview)
        try:
            self.pause(seconds)
        except Interrupted:
            # A started call always gets its end, or the client shows it running forever.
            self.emit("tool_call_end", turn_id=self.turn_id, call_id=call_id, tool=tool, args_preview=args_preview,
                      ok=False, result_preview="已中断", duration_ms=int((time.monotonic() - started) * 1000))
            raise
        self.emit("tool_call_end", turn_id=self.turn_id, call_id=call_id, tool=tool, args_preview=args_preview,
                  ok=ok, result_preview=result, duration_ms=int((time.monotonic() - started) * 1000))

    def permitted_call(self, tool, args, result, seconds, done):
        """A call of a tool that needs no consent unless the per-tool permissions ask for it.
        Answers the line the answer gives this step."""
        decision = self.decide(tool)
        if decision == "deny":
            self.tool_call(tool, args, ok=False, result="已拒绝：当前审批策略不允许 %s" % tool, seconds=0.1)
            return "审批策略不允许使用 %s，因此跳过了这一步。" % tool
        if decision == "ask":
            consent = self.ask_consent(tool, args, "该工具需要你的确认")
            if consent is None:
                return "你拒绝了使用 %s，因此跳过了这一步。" % tool
            call_id, started, _note = consent
            self.tool_call(tool, args, ok=True, result=result, seconds=seconds, call_id=call_id, started=started)
            return done
        self.tool_call(tool, args, ok=True, result=result, seconds=seconds)
        return done

    def risky_call(self, tool, command):
        args = '{"command": "%s"}' % command.replace("\\", "\\\\").replace('"', '\\"')
        decision = self.decide(tool)
        if decision == "deny":
            self.tool_call(tool, args, ok=False, result="已拒绝：当前审批策略不允许 %s" % tool, seconds=0.1)
            return "审批策略不允许运行 `%s`，因此跳过了这一步。" % command
        if decision == "allow":
            self.tool_call(tool, args, ok=True, result=fake_output(command), seconds=0.8)
            return "运行了 `%s`，输出正常。" % command

        consent = self.ask_consent(tool, args, "该命令会在工作区中执行，需要你的确认")
        if consent is None:
            return "你拒绝了运行 `%s`，因此跳过了这一步。" % command
        call_id, started, note = consent
        # An approval with a note ran the edited command instead.
        ran = note.strip() if note and note.strip() else command
        self.emit("status", turn_id=self.turn_id, text="正在运行：%s" % ran)
        self.tool_call(tool, args, ok=True, result=fake_output(ran), seconds=0.8, call_id=call_id, started=started)
        return "经你批准，运行了 `%s`，输出正常。" % ran

    def ask_consent(self, tool, args, reason):
        """Starts the call and asks for consent. Answers (call_id, started, note) once approved; None
        once denied or timed out, the call ended. An interrupt ends the call, then the turn."""
        call_id = "c-%s" % secrets.token_hex(4)
        started = time.monotonic()
        self.emit("tool_call_start", turn_id=self.turn_id, call_id=call_id, tool=tool, args_preview=args)
        wait = self.runner.register_approval(self, call_id)
        self.emit("approval_request", turn_id=self.turn_id, call_id=call_id, tool=tool, args_preview=args,
                  reason=reason)
        self.emit("status", turn_id=self.turn_id, text="等待审批：%s" % tool)
        answered = wait.event.wait(APPROVAL_TIMEOUT_S)
        self.runner.drop_approval(call_id)
        if self.cancel.is_set():
            self.emit("tool_call_end", turn_id=self.turn_id, call_id=call_id, tool=tool, args_preview=args,
                      ok=False, result_preview="已中断", duration_ms=int((time.monotonic() - started) * 1000))
            raise Interrupted()
        if not answered or not wait.approved:
            why = "审批超时" if not answered else "用户拒绝了此操作"
            if wait.note:
                why += "：%s" % wait.note
            self.emit("tool_call_end", turn_id=self.turn_id, call_id=call_id, tool=tool, args_preview=args,
                      ok=False, result_preview=why, duration_ms=int((time.monotonic() - started) * 1000))
            return None
        return call_id, started, wait.note

    def decide(self, tool):
        """"allow", "deny" or "ask" for a call of `tool` (see the module's description)."""
        perms = self.kernel.permissions()
        per_tool = perms["tools_permissions"].get(tool)
        if per_tool in ("allow", "deny"):
            return per_tool
        if per_tool != "ask" and tool not in RISKY_TOOLS:
            return "allow"
        mode = perms["approval_mode"]
        if mode == "auto":
            return "allow"
        if mode == "deny":
            return "deny"
        return "allow" if tool in perms["always_allow"] else "ask"

    def compose(self, first_step, second_step):
        short = self.text if len(self.text) <= 40 else self.text[:40] + "…"
        return (
            "## 任务概览\n\n"
            "已收到你的请求：**%s**。以下是处理结果（Mock 演示模型，*not a real model*）。\n\n"
            "### 我做了什么\n\n"
            "1. %s\n"
            "2. %s\n"
            "3. 记录了一条 **episodic** 记忆，方便下次继续。\n\n"
            "### 示例代码\n\n"
            "```python\n"
            "def greet(name: str) -> str:\n"
            "    return f\"你好, {name}! Welcome to Tidewright.\"\n"
            "```\n\n"
            "### Next steps\n\n"
            "- 运行 `make test` 验证改动\n"
            "- Review the diff before you commit\n"
            "- 有问题随时告诉我 🙂"
        ) % (short, first_step, second_step)


def fake_output(command):
    if command.startswith("git status"):
        return " M desktop/src/App.tsx\n?? notes.md"
    return "$ %s\n（演示内核不会真正执行命令）\nexit 0" % command


class TurnRunner:
    """Runs each session's turns one after another in a worker thread.

    A prompt is accepted at once: when the session is idle its turn starts,
    otherwise it waits in the session's queue. With followup_mode
    "steerable" a follow-up cuts the running turn short (it ends as
    interrupted, keeping what it had written), and the turns queued ahead of
    it as well (each still starts and ends as interrupted), so it runs right
    after the turn it cut short; any other value queues it behind the running
    turn. The prompt joins the
    session's history when its turn starts, so history keeps the order in
    which turns ran.
    """

    def __init__(self, kernel):
        self.kernel = kernel
        self.turns = {}       # session_id -> running Turn
        self.queues = {}      # session_id -> list of Turns waiting to run
        self.approvals = {}   # call_id -> ApprovalWait

    def _followup_mode(self):
        with self.kernel.lock:
            mode = self.kernel.config.get("followup_mode")
        return mode if mode in ("queue", "steerable") else "queue"

    def enqueue(self, session_id, text, turn_id=None):
        turn = Turn(self, session_id, turn_id or "t-%s" % secrets.token_hex(4), text)
        turn.done = threading.Event()
        steer = self._followup_mode() == "steerable"
        with self.kernel.lock:
            if session_id not in self.kernel.sessions:
                raise RpcError(KERNEL_ERROR, "unknown session: %s" % session_id)
            waiting = self.queues.setdefault(session_id, [])
            waiting.append(turn)
            running = self.turns.get(session_id)
            if running is not None:
                if steer:
                    for ahead in [running] + waiting[:-1]:
                        self._cancel(ahead)
                return turn
            worker = threading.Thread(target=self._work, args=(session_id,), daemon=True,
                                      name="turns-" + session_id)
            self.turns[session_id] = turn  # claimed until the worker takes it
            worker.start()
        return turn

    def _work(self, session_id):
        while True:
            with self.kernel.lock:
                waiting = self.queues.get(session_id) or []
                if not waiting:
                    self.queues.pop(session_id, None)
                    self.turns.pop(session_id, None)
                    return
                turn = waiting.pop(0)
                turn.started = time.monotonic()  # time spent queued is not the turn's
                self.turns[session_id] = turn
                session = self.kernel.sessions.get(session_id)
                if session is not None:
                    session["messages"].append({"role": "user", "content": turn.text, "ts": now_iso()})
            try:
                turn.run()
            finally:
                turn.done.set()

    def start(self, session_id, text):
        return self.enqueue(session_id, text).turn_id

    def start_roundtable(self, session_ids, task):
        """Runs the members' turns one after another, in the group's order;
        each waits behind the turns already queued in its session."""
        turn_ids = ["t-%s" % secrets.token_hex(4) for _ in session_ids]

        def play():
            for i, (sid, turn_id) in enumerate(zip(session_ids, turn_ids)):
                text = "%s（圆桌第 %d 位发言）" % (task, i + 1)
                try:
                    turn = self.enqueue(sid, text, turn_id)
                except RpcError:
                    continue  # the member was deleted meanwhile
                turn.done.wait()

        threading.Thread(target=play, daemon=True, name="roundtable").start()
        return turn_ids

    def _cancel(self, turn):
        turn.cancel.set()
        for wait in self.approvals.values():
            if wait.turn is turn:
                wait.event.set()

    def interrupt(self, session_id):
        """Stops the running turn and every queued one; each still starts and
        ends (as interrupted), so every accepted prompt gets its turn_end."""
        with self.kernel.lock:
            turn = self.turns.get(session_id)
            if turn is None:
                return False
            for waiting in [turn] + list(self.queues.get(session_id) or []):
                self._cancel(waiting)
        return True

    def register_approval(self, turn, call_id):
        wait = ApprovalWait(turn, call_id)
        with self.kernel.lock:
            self.approvals[call_id] = wait
            if turn.cancel.is_set():  # interrupted before the wait existed
                wait.event.set()
        return wait

    def drop_approval(self, call_id):
        with self.kernel.lock:
            self.approvals.pop(call_id, None)

    def resolve_approval(self, call_id, approved, note):
        with self.kernel.lock:
            wait = self.approvals.pop(call_id, None)
        if wait is None:
            return False
        wait.approved = approved
        wait.note = note
        wait.event.set()
        return True
