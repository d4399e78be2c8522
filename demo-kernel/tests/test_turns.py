"""The scripted agent's turns as seen on GET /events: order, approvals,
interrupts, failures, and the stream's framing."""

import json
import re
import unittest

from tidewright.events import EventBus, QUEUE_LIMIT

from .support import Gateway

EVENT_FIELDS = {
    "status": {"text"},
    "turn_start": set(),
    "assistant_delta": {"text"},
    "assistant_message": {"text"},
    "tool_call_start": {"call_id", "tool", "args_preview"},
    "tool_call_end": {"call_id", "ok", "result_preview", "duration_ms"},
    "approval_request": {"call_id", "tool", "args_preview", "reason", "session_id"},
    "memory_written": {"id", "type", "summary"},
    "skill_applied": {"skill_id", "skill_name", "turn_id"},
    "plan_update": {"turn_id", "steps"},
    "turn_end": {"turn_id", "usage", "cost_usd", "duration_ms"},
    "error": {"message"},
}


class TurnCase(unittest.TestCase):
    fast = True

    def setUp(self):
        self.gw = Gateway(fast=self.fast)
        self.addCleanup(self.gw.close)
        self.events = self.gw.events()
        self.addCleanup(self.events.close)
        self.sid = self.gw.rpc("session/new", {"title": "t"})["session_id"]

    def prompt(self, text):
        return self.gw.rpc("session/prompt", {"session_id": self.sid, "text": text})["turn_id"]

    def assert_well_formed(self, events, turn_id):
        """The ordering rules every client relies on."""
        kinds = [e["kind"] for e in events]
        self.assertEqual(kinds[0], "turn_start")
        self.assertIn(kinds[-1], ("turn_end", "error"))
        self.assertEqual(kinds.count("turn_end") + kinds.count("error"), 1)
        for e in events:
            self.assertEqual(e["session_id"], self.sid)
            self.assertLessEqual(EVENT_FIELDS[e["kind"]], set(e), e)
            if "turn_id" in e:
                self.assertEqual(e["turn_id"], turn_id)
        started = set()
        for e in events:
            if e["kind"] == "tool_call_start":
                started.add(e["call_id"])
            if e["kind"] in ("tool_call_end", "approval_request"):
                self.assertIn(e["call_id"], started, "a tool call's start comes first")
        if "assistant_message" in kinds:
            at = kinds.index("assistant_message")
            self.assertNotIn("assistant_delta", kinds[at:])
            deltas = "".join(e["text"] for e in events if e["kind"] == "assistant_delta")
            self.assertEqual(deltas, events[at]["text"])
        texts = [json.dumps(e, sort_keys=True) for e in events]
        self.assertEqual(len(set(texts)), len(texts), "equal texts would be dropped as repeats")


class FullTurnTest(TurnCase):
    def test_a_prompt_streams_a_whole_turn_in_order(self):
        turn_id = self.prompt("帮我总结 README 的要点")
        events = self.events.turn(self.sid)
        self.assert_well_formed(events, turn_id)
        kinds = [e["kind"] for e in events]
        self.assertEqual(kinds[-1], "turn_end")
        for kind in ["status", "plan_update", "skill_applied", "tool_call_start", "tool_call_end",
                     "memory_written", "assistant_message"]:
            self.assertIn(kind, kinds)
        self.assertNotIn("approval_request", kinds)
        self.assertGreater(kinds.count("assistant_delta"), 20)
        self.assertLess(kinds.index("tool_call_end"), kinds.index("assistant_delta"))

        plans = [e["steps"] for e in events if e["kind"] == "plan_update"]
        self.assertGreaterEqual(len(plans), 2)
        self.assertEqual(plans[-1][:len(plans[0])], plans[0], "the plan grows, earlier steps keep their text")
        self.assertGreater(len(plans[-1]), len(plans[0]))

        answer = events[kinds.index("assistant_message")]["text"]
        for pattern in [r"^## ", r"\n### ", r"\n1\. ", r"\n- ", r"```python\n", r"`make test`", r"\*\*[^*]+\*\*",
                        r"[\u4e00-\u9fff]", r"[A-Za-z]{4,}"]:
            self.assertRegex(answer, pattern)

        end = events[-1]
        self.assertGreater(end["usage"]["input_tokens"], 0)
        self.assertGreater(end["usage"]["output_tokens"], 0)
        self.assertGreater(end["cost_usd"], 0)
        self.assertIsInstance(end["duration_ms"], int)

        written = next(e for e in events if e["kind"] == "memory_written")
        items = self.gw.rpc("memory/list", {"limit": 100})["items"]
        self.assertIn(written["id"], [i["id"] for i in items])

    def test_a_simulated_failure_ends_the_turn_with_an_error(self):
        turn_id = self.prompt("please simulate error")
        events = self.events.turn(self.sid)
        self.assert_well_formed(events, turn_id)
        self.assertEqual(events[-1]["kind"], "error")
        self.assertTrue(events[-1]["message"])

    def test_every_reader_gets_every_event(self):
        second = self.gw.events()
        self.addCleanup(second.close)
        self.prompt("hi")
        a = self.events.turn(self.sid)
        b = second.turn(self.sid)
        self.assertEqual(a, b)


class FollowUpTest(TurnCase):
    """Prompts sent while a turn runs: accepted at once, run in order, each
    turn closed by its own turn_end, history in the order the turns ran."""

    def hold_first_turn(self):
        self.gw.rpc("config/set", {"patch": {"permissions": {"approval_mode": "confirm", "always_allow": []}}})
        first = self.prompt("run `ls`")
        request = self.events.until(lambda e: e["kind"] == "approval_request")[-1]
        return first, request["call_id"]

    def turns_of(self, events):
        by_turn = {}
        for e in events:
            if e.get("session_id") == self.sid and "turn_id" in e:
                by_turn.setdefault(e["turn_id"], []).append(e)
        return by_turn

    def test_follow_ups_are_queued_and_run_after_the_running_turn_in_order(self):
        first, call_id = self.hold_first_turn()
        second = self.prompt("第二个问题")
        third = self.prompt("第三个问题")
        self.assertEqual(len({first, second, third}), 3)
        # Queued prompts are not in history until their turn starts.
        history = self.gw.rpc("session/history", {"session_id": self.sid})["messages"]
        self.assertEqual([m["content"] for m in history], ["run `ls`"])
        self.gw.rpc("approval/respond", {"call_id": call_id, "approved": True})
        events = self.events.until(
            lambda e: e["kind"] in ("turn_end", "error") and e.get("turn_id") == third, timeout=20)
        starts = [e["turn_id"] for e in events if e["kind"] == "turn_start"]
        ends = [e["turn_id"] for e in events if e["kind"] == "turn_end"]
        self.assertEqual(starts, [second, third])
        self.assertEqual(ends, [first, second, third])
        by_turn = self.turns_of(events)
        for turn_id in (second, third):
            self.assert_well_formed(by_turn[turn_id], turn_id)
        # One turn at a time: each later turn starts after the one before ended.
        order = [(e["kind"], e["turn_id"]) for e in events if e["kind"] in ("turn_start", "turn_end")]
        self.assertEqual(order, [("turn_end", first), ("turn_start", second), ("turn_end", second),
                                 ("turn_start", third), ("turn_end", third)])
        history = self.gw.rpc("session/history", {"session_id": self.sid})["messages"]
        self.assertEqual([(m["role"], m["content"][:5]) for m in history],
                         [("user", "run `"), ("assistant", "## 任务"), ("user", "第二个问题"),
                          ("assistant", "## 任务"), ("user", "第三个问题"), ("assistant", "## 任务")])

    def test_steerable_follow_ups_cut_the_running_turn_short(self):
        self.gw.rpc("config/set", {"patch": {"followup_mode": "steerable"}})
        first, _ = self.hold_first_turn()
        second = self.prompt("换个方向")
        events = self.events.until(lambda e: e["kind"] == "turn_end" and e.get("turn_id") == second)
        ends = [e for e in events if e["kind"] == "turn_end"]
        self.assertEqual([e["turn_id"] for e in ends], [first, second])
        self.assertTrue(ends[0].get("interrupted"))
        self.assertFalse(ends[1].get("interrupted", False))

    def test_a_steerable_follow_up_also_cuts_the_turns_queued_ahead_of_it(self):
        first, _ = self.hold_first_turn()
        second = self.prompt("排队的问题")  # queued: the mode is still "queue"
        self.gw.rpc("config/set", {"patch": {"followup_mode": "steerable"}})
        third = self.prompt("换个方向")
        events = self.events.until(lambda e: e["kind"] == "turn_end" and e.get("turn_id") == third, timeout=20)
        ends = [e for e in events if e["kind"] == "turn_end"]
        self.assertEqual([e["turn_id"] for e in ends], [first, second, third])
        self.assertEqual([bool(e.get("interrupted")) for e in ends], [True, True, False])
        self.assert_well_formed(self.turns_of(events)[second], second)

    def test_interrupt_ends_the_running_turn_and_every_queued_one(self):
        first, _ = self.hold_first_turn()
        second = self.prompt("稍后的问题")
        self.gw.rpc("session/interrupt", {"session_id": self.sid})
        events = self.events.until(lambda e: e["kind"] == "turn_end" and e.get("turn_id") == second)
        ends = [e for e in events if e["kind"] == "turn_end"]
        self.assertEqual([e["turn_id"] for e in ends], [first, second])
        self.assertTrue(all(e.get("interrupted") for e in ends))
        self.assert_well_formed(self.turns_of(events)[second], second)


class ApprovalTest(TurnCase):
    def run_risky(self, text="run `make test`"):
        turn_id = self.prompt(text)
        before = self.events.until(lambda e: e["kind"] in ("approval_request", "turn_end"))
        self.assertEqual(before[-1]["kind"], "approval_request", "the turn waits for consent")
        return turn_id, before

    def test_an_approved_command_runs_and_the_turn_finishes(self):
        turn_id, before = self.run_risky()
        request = before[-1]
        self.assertEqual((request["tool"], request["session_id"]), ("run_command", self.sid))
        self.assertIn("make test", request["args_preview"])
        self.assertTrue(request["reason"])
        self.gw.rpc("approval/respond", {"call_id": request["call_id"], "approved": True})
        events = [e for e in before if e.get("session_id") == self.sid] + self.events.turn(self.sid)
        self.assert_well_formed(events, turn_id)
        end = next(e for e in events if e["kind"] == "tool_call_end" and e["call_id"] == request["call_id"])
        self.assertIs(end["ok"], True)
        self.assertEqual(events[-1]["kind"], "turn_end")
        self.assertIn("assistant_message", [e["kind"] for e in events])

    def test_a_denied_command_fails_its_tool_call_and_the_turn_still_ends(self):
        turn_id, before = self.run_risky()
        request = before[-1]
        self.gw.rpc("approval/respond", {"call_id": request["call_id"], "approved": False, "note": "不要运行"})
        after = self.events.turn(self.sid)
        end = next(e for e in after if e["kind"] == "tool_call_end" and e["call_id"] == request["call_id"])
        self.assertIs(end["ok"], False)
        self.assertIn("不要运行", end["result_preview"])
        self.assertEqual(after[-1]["kind"], "turn_end")
        self.assertIn("拒绝", next(e["text"] for e in after if e["kind"] == "assistant_message"))
        self.assertEqual(self.gw.rpc_error("approval/respond", {"call_id": request["call_id"], "approved": True})["code"],
                         -32602, "an answered approval cannot be answered again")

    def test_which_prompts_use_the_risky_tool(self):
        cases = {
            "run the tests": True, "open a shell": True, "Approve this": True, "执行一下命令": True,
            "总结一下": False, "the running total": False, "truncate the log": False,
        }
        for text, risky in cases.items():
            with self.subTest(text=text):
                self.prompt(text)
                events = self.events.until(lambda e: e["kind"] in ("approval_request", "turn_end"))
                asked = events[-1]["kind"] == "approval_request"
                self.assertEqual(asked, risky)
                if asked:
                    self.gw.rpc("approval/respond", {"call_id": events[-1]["call_id"], "approved": True})
                    self.events.turn(self.sid)

    def test_configuration_decides_whether_to_ask(self):
        cases = [
            ("auto mode runs without asking", {"permissions": {"approval_mode": "auto", "always_allow": []}}, True),
            ("always allowed runs without asking", {"permissions": {"approval_mode": "confirm", "always_allow": ["run_command"]}}, True),
            ("deny mode refuses without asking", {"permissions": {"approval_mode": "deny", "always_allow": []}}, False),
            ("a per-tool deny wins over auto", {"permissions": {"approval_mode": "auto"}, "tools_permissions": {"run_command": "deny"}}, False),
            ("a per-tool allow wins over confirm", {"permissions": {"approval_mode": "confirm"}, "tools_permissions": {"run_command": "allow"}}, True),
        ]
        for name, patch, ok in cases:
            with self.subTest(name):
                self.gw.rpc("config/set", {"patch": dict({"tools_permissions": {}}, **patch)})
                self.prompt("run `ls`")
                events = self.events.turn(self.sid)
                kinds = [e["kind"] for e in events]
                self.assertNotIn("approval_request", kinds)
                end = next(e for e in events if e["kind"] == "tool_call_end" and "ls" in e["args_preview"])
                self.assertIs(end["ok"], ok)
                self.assertEqual(kinds[-1], "turn_end")

    def test_the_per_tool_permissions_apply_to_every_tool(self):
        # (name, patch, tool, what happens to its call: "ran", "refused" or "asked")
        cases = [
            ("read_file denied", {"tools_permissions": {"read_file": "deny"}}, "read_file", "refused"),
            ("list_dir denied under auto", {"permissions": {"approval_mode": "auto"}, "tools_permissions": {"list_dir": "deny"}},
             "list_dir", "refused"),
            ("list_dir set to ask", {"tools_permissions": {"list_dir": "ask"}}, "list_dir", "asked"),
            ("read_file set to ask, always allowed", {"permissions": {"approval_mode": "confirm", "always_allow": ["read_file"]},
                                                      "tools_permissions": {"read_file": "ask"}}, "read_file", "ran"),
            ("read_file allowed", {"tools_permissions": {"read_file": "allow"}}, "read_file", "ran"),
            ("list_dir without an entry", {"tools_permissions": {"read_file": "deny"}}, "list_dir", "ran"),
        ]
        for name, patch, tool, outcome in cases:
            with self.subTest(name):
                self.gw.rpc("config/set", {"patch": dict({"permissions": {"approval_mode": "confirm", "always_allow": []},
                                                          "tools_permissions": {}}, **patch)})
                self.prompt("总结一下")
                events = self.events.until(lambda e: e["kind"] in ("approval_request", "turn_end")
                                           and e.get("session_id") == self.sid)
                if outcome == "asked":
                    self.assertEqual(events[-1]["kind"], "approval_request")
                    self.assertEqual(events[-1]["tool"], tool)
                    self.gw.rpc("approval/respond", {"call_id": events[-1]["call_id"], "approved": False})
                    events += self.events.turn(self.sid)
                else:
                    self.assertNotIn("approval_request", [e["kind"] for e in events])
                end = next(e for e in events if e["kind"] == "tool_call_end" and e["tool"] == tool)
                self.assertIs(end["ok"], outcome == "ran")
                self.assertEqual(events[-1]["kind"], "turn_end")
                answer = next(e["text"] for e in events if e["kind"] == "assistant_message")
                self.assertEqual("%s，因此跳过" % tool in answer, outcome != "ran", answer)

    def test_interrupt_while_waiting_for_consent_ends_the_turn(self):
        turn_id, before = self.run_risky()
        self.assertEqual(self.gw.rpc("session/interrupt", {"session_id": self.sid}), {"interrupted": True})
        after = self.events.turn(self.sid)
        events = [e for e in before if e.get("session_id") == self.sid] + after
        self.assert_well_formed(events, turn_id)
        self.assertIs(events[-1].get("interrupted"), True)
        self.assertNotIn("assistant_message", [e["kind"] for e in after])
        end = next(e for e in after if e["kind"] == "tool_call_end")
        self.assertIs(end["ok"], False)
        # The session takes prompts again.
        self.prompt("总结一下")
        self.assertEqual(self.events.turn(self.sid)[-1]["kind"], "turn_end")


class PacedTurnTest(TurnCase):
    fast = False

    def test_interrupt_while_the_answer_streams_ends_the_turn_early(self):
        turn_id = self.prompt("总结一下")
        before = self.events.until(lambda e: e["kind"] == "assistant_delta")
        self.gw.rpc("session/interrupt", {"session_id": self.sid})
        after = self.events.turn(self.sid)
        events = before + after
        self.assert_well_formed(events, turn_id)
        self.assertEqual(events[-1]["kind"], "turn_end")
        self.assertIs(events[-1]["interrupted"], True)
        self.assertNotIn("assistant_message", [e["kind"] for e in events])
        history = self.gw.rpc("session/history", {"session_id": self.sid, "limit": 200})["messages"]
        self.assertEqual(history[-1]["role"], "assistant", "the part already streamed is kept")

    def test_interrupt_during_a_tool_call_ends_that_call_before_the_turn(self):
        turn_id = self.prompt("总结一下")
        before = self.events.until(lambda e: e["kind"] == "tool_call_start")
        self.gw.rpc("session/interrupt", {"session_id": self.sid})
        events = before + self.events.turn(self.sid)
        self.assert_well_formed(events, turn_id)
        started = [e["call_id"] for e in events if e["kind"] == "tool_call_start"]
        ends = {e["call_id"]: e for e in events if e["kind"] == "tool_call_end"}
        self.assertEqual(sorted(started), sorted(ends), "every started call ends")
        self.assertIs(ends[started[-1]]["ok"], False)
        self.assertEqual(events[-1]["kind"], "turn_end")


class HeldAnswerTest(TurnCase):
    def hold(self, held, authorized=True):
        headers = {"Authorization": "Bearer " + self.gw.token} if authorized else None
        status, _, _ = self.gw.request("POST", "/test/hold-answers", body={"held": held}, headers=headers)
        return status

    def test_the_test_switch_holds_answers_mid_stream_until_released(self):
        self.assertEqual(self.hold(True), 404, "off unless the kernel runs with test switches")
        self.gw.server.test_switches = True
        self.assertEqual(self.hold(True, authorized=False), 401, "only a paired client may hold answers")
        self.assertEqual(self.hold(True), 200)
        turn_id = self.prompt("总结一下")
        before = self.events.until(lambda e: e["kind"] == "assistant_delta")
        history = self.gw.rpc("session/history", {"session_id": self.sid, "limit": 200})["messages"]
        self.assertEqual(history[-1]["role"], "user", "the answer is not finished while held")
        self.assertEqual(self.hold(False), 200)
        events = before + self.events.turn(self.sid)
        self.assert_well_formed(events, turn_id)
        self.assertNotIn("interrupted", events[-1])

    def test_an_interrupt_ends_a_held_answer(self):
        self.gw.server.test_switches = True
        self.hold(True)
        self.addCleanup(self.gw.server.kernel.answers_released.set)
        turn_id = self.prompt("总结一下")
        before = self.events.until(lambda e: e["kind"] == "assistant_delta")
        self.gw.rpc("session/interrupt", {"session_id": self.sid})
        events = before + self.events.turn(self.sid)
        self.assert_well_formed(events, turn_id)
        self.assertIs(events[-1]["interrupted"], True)


class StreamFramingTest(unittest.TestCase):
    def test_frames_are_named_rpc_carry_notifications_and_a_heartbeat_has_no_data(self):
        gw = Gateway(heartbeat_s=0.05)
        self.addCleanup(gw.close)
        reader = gw.events()
        self.addCleanup(reader.close)
        self.assertTrue(reader.response.getheader("Content-Type").startswith("text/event-stream"))
        heartbeats = 0
        while heartbeats < 2:
            frame = reader.next_frame()
            self.assertFalse([l for l in frame if l.startswith("data:")])
            heartbeats += 1
        sid = gw.rpc("session/new", {"title": "x"})["session_id"]
        gw.rpc("session/prompt", {"session_id": sid, "text": "hi"})
        while True:
            frame = reader.next_frame()
            data = [l for l in frame if l.startswith("data:")]
            if not data:
                continue
            self.assertEqual(frame[0], "event: rpc")
            self.assertEqual(len(data), 1)
            note = json.loads(data[0][len("data:"):])
            self.assertEqual((note["jsonrpc"], note["method"]), ("2.0", "kernel/event"))
            self.assertEqual(note["params"]["kind"], "turn_start")
            break
        self.assertIn("events open", gw.log())

    def test_heartbeats_keep_their_pace_while_events_stream(self):
        gw = Gateway(fast=False, heartbeat_s=0.3)
        self.addCleanup(gw.close)
        reader = gw.events()
        self.addCleanup(reader.close)
        sid = gw.rpc("session/new", {"title": "x"})["session_id"]
        gw.rpc("session/prompt", {"session_id": sid, "text": "hi"})
        kinds, beats_while_streaming = [], 0
        while "assistant_message" not in kinds:
            frame = reader.next_frame()
            data = [l for l in frame if l.startswith("data:")]
            if not data:
                # The answer's pieces come far faster than the heartbeat's period.
                beats_while_streaming += "assistant_delta" in kinds
                continue
            kinds.append(json.loads(data[0][len("data:"):])["params"]["kind"])
        self.assertGreater(beats_while_streaming, 0)


class EventBusTest(unittest.TestCase):
    def test_a_reader_that_falls_behind_is_dropped_without_holding_up_the_others(self):
        bus = EventBus()
        stuck = bus.subscribe()
        live = bus.subscribe()
        for i in range(QUEUE_LIMIT + 1):
            bus.publish({"kind": "status", "text": str(i)})
            live.queue.get_nowait()
        self.assertTrue(stuck.overflowed)
        self.assertEqual(bus.subscriber_count(), 1)
        bus.publish({"kind": "status", "text": "after"})
        self.assertEqual(live.queue.get_nowait()["text"], "after")


if __name__ == "__main__":
    unittest.main()
