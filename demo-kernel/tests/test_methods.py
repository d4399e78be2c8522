"""Each of the 34 methods: its result over the in-memory state, and an error
for bad params."""

import unittest

from tidewright.kernel import MEMORY_TYPES

from .support import Gateway

ISO = r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d"


class MethodsCase(unittest.TestCase):
    def setUp(self):
        self.gw = Gateway()
        self.addCleanup(self.gw.close)
        self.rpc = self.gw.rpc

    def new_session(self, title="任务"):
        return self.rpc("session/new", {"title": title})["session_id"]


class AppAndConfigTest(MethodsCase):
    def test_health_names_version_providers_models_and_memory_count(self):
        health = self.rpc("app/health")
        self.assertTrue(health["kernel_version"])
        self.assertTrue(all(isinstance(p["configured"], bool) for p in health["providers"]))
        self.assertIn({"provider": "mock", "id": "mock-1", "label": "Mock 演示模型"}, health["models"])
        self.assertEqual(health["memory"]["count"], self.rpc("memory/list", {"limit": 100})["total"])
        self.assertTrue(health["workspace"])

    def test_a_provider_counts_as_configured_once_it_has_an_api_key(self):
        configured = lambda: {p["id"] for p in self.rpc("app/health")["providers"] if p["configured"]}
        self.assertNotIn("openai", configured())
        self.rpc("config/set", {"patch": {"providers": {"openai": {"base_url": "", "model": "gpt-4o", "api_key": "sk-1"}}}})
        self.assertIn("openai", configured())

    def test_the_default_configuration(self):
        config = self.rpc("config/get")["config"]
        self.assertEqual(config["model"], {"provider": "mock", "id": "mock-1"})
        self.assertEqual(config["permissions"], {"approval_mode": "confirm", "always_allow": []})
        self.assertNotIn("demo_mode", config)

    def test_config_set_merges_top_level_keys_shallowly_and_answers_the_whole_configuration(self):
        self.rpc("config/set", {"patch": {"budget": {"max_turns": 25, "max_cost_usd": 1.0}, "user_name": "阿青"}})
        answer = self.rpc("config/set", {"patch": {"permissions": {"always_allow": ["run_command"]}, "demo_mode": True}})
        config = answer["config"]
        self.assertEqual(config["permissions"], {"always_allow": ["run_command"]}, "a key's whole value is replaced")
        self.assertEqual(config["budget"], {"max_turns": 25, "max_cost_usd": 1.0})
        self.assertEqual(config["user_name"], "阿青")
        self.assertIs(config["demo_mode"], True)
        self.assertEqual(self.rpc("config/get")["config"], config)


class SessionTest(MethodsCase):
    def test_sessions_are_listed_newest_first_with_their_message_counts(self):
        self.assertEqual(self.rpc("session/list"), {"sessions": []})
        first = self.new_session("第一个")
        second = self.new_session("第二个")
        sessions = self.rpc("session/list")["sessions"]
        self.assertEqual([s["session_id"] for s in sessions], [second, first])
        self.assertEqual(sessions[1]["title"], "第一个")
        self.assertEqual(sessions[1]["message_count"], 0)
        self.assertRegex(sessions[1]["created_at"], ISO)

    def test_a_prompt_is_accepted_at_once_and_its_turn_lands_in_history_and_trace(self):
        sid = self.new_session()
        events = self.gw.events()
        self.addCleanup(events.close)
        answer = self.rpc("session/prompt", {"session_id": sid, "text": "  总结一下  "})
        self.assertIs(answer["accepted"], True)
        self.assertTrue(answer["turn_id"])
        events.turn(sid)
        history = self.rpc("session/history", {"session_id": sid, "limit": 200})["messages"]
        self.assertEqual([m["role"] for m in history], ["user", "assistant"])
        self.assertEqual(history[0]["content"], "总结一下")
        self.assertIn("```python", history[1]["content"])
        self.assertEqual(self.rpc("session/history", {"session_id": sid, "limit": 1})["messages"], history[-1:])
        trace = self.rpc("trace/list", {"session_id": sid, "limit": 200})["events"]
        kinds = [t["kind"] for t in trace]
        self.assertEqual(kinds[0], "turn_start")
        self.assertEqual(kinds[-1], "turn_end")
        self.assertNotIn("assistant_delta", kinds)
        end = trace[-1]["data"]
        self.assertEqual(end["turn_id"], answer["turn_id"])
        self.assertGreater(end["cost_usd"], 0)
        self.assertGreater(end["usage"]["output_tokens"], 0)
        self.assertEqual(self.rpc("session/list")["sessions"][0]["message_count"], 2)

    def test_update_renames_and_archives_and_delete_removes(self):
        sid = self.new_session("旧标题")
        self.rpc("session/update", {"session_id": sid, "title": "新标题"})
        self.rpc("session/update", {"session_id": sid, "archived": True})
        listed = self.rpc("session/list")["sessions"][0]
        self.assertEqual((listed["title"], listed["archived"]), ("新标题", True))
        self.rpc("session/update", {"session_id": sid, "archived": False})
        self.assertIs(self.rpc("session/list")["sessions"][0]["archived"], False)
        self.rpc("session/delete", {"session_id": sid})
        self.assertEqual(self.rpc("session/list")["sessions"], [])

    def test_interrupt_without_a_running_turn_is_harmless(self):
        sid = self.new_session()
        self.assertEqual(self.rpc("session/interrupt", {"session_id": sid}), {"interrupted": False})


class GroupTest(MethodsCase):
    def test_groups_are_created_listed_updated_and_deleted(self):
        a, b = self.new_session("A"), self.new_session("B")
        group = self.rpc("groups/create", {"name": "圆桌", "session_ids": [a, b]})["group"]
        self.assertEqual((group["name"], group["session_ids"]), ("圆桌", [a, b]))
        self.assertRegex(group["created_at"], ISO)
        self.assertEqual(self.rpc("groups/list")["groups"], [group])
        updated = self.rpc("groups/update", {"id": group["id"], "session_ids": [b, a]})["group"]
        self.assertEqual((updated["name"], updated["session_ids"]), ("圆桌", [b, a]))
        renamed = self.rpc("groups/update", {"id": group["id"], "name": "新名字"})["group"]
        self.assertEqual(renamed["session_ids"], [b, a])
        self.rpc("session/delete", {"session_id": a})
        self.assertEqual(self.rpc("groups/list")["groups"][0]["session_ids"], [b])
        self.rpc("groups/delete", {"id": group["id"]})
        self.assertEqual(self.rpc("groups/list")["groups"], [])

    def test_a_roundtable_runs_one_turn_per_member_in_speaking_order(self):
        a, b = self.new_session("A"), self.new_session("B")
        group = self.rpc("groups/create", {"name": "圆桌", "session_ids": [b, a]})["group"]
        events = self.gw.events()
        self.addCleanup(events.close)
        turn_ids = self.rpc("groups/roundtable", {"group_id": group["id"], "task": "讨论方案"})["turn_ids"]
        self.assertEqual(len(turn_ids), 2)
        ends = []
        while len(ends) < 2:
            event = events.next_event()
            if event["kind"] == "turn_end":
                ends.append((event["session_id"], event["turn_id"]))
        self.assertEqual(ends, [(b, turn_ids[0]), (a, turn_ids[1])])


class MemoryTest(MethodsCase):
    def test_put_list_search_and_forget(self):
        before = self.rpc("memory/list", {"limit": 100, "offset": 0})
        self.assertGreater(before["total"], 0, "seeded memory")
        item = self.rpc("memory/put", {"type": "semantic", "content": "用户喜欢 Rust 与 TypeScript", "summary": "语言偏好",
                                       "source": "test", "confidence": 0.5})["item"]
        self.assertIsInstance(item["id"], int)
        listed = self.rpc("memory/list", {"limit": 100, "offset": 0})
        self.assertEqual(listed["total"], before["total"] + 1)
        self.assertEqual(listed["items"][0], item, "newest first")
        for key in ["id", "type", "content", "summary", "source", "confidence"]:
            self.assertIn(key, listed["items"][-1])
        self.assertEqual(self.rpc("memory/list", {"limit": 1, "offset": 1})["items"], listed["items"][1:2])
        self.assertEqual([i["id"] for i in self.rpc("memory/list", {"type": "semantic", "limit": 100})["items"]][0], item["id"])
        found = self.rpc("memory/search", {"query": "rust", "limit": 100})["items"]
        self.assertEqual([i["id"] for i in found], [item["id"]])
        self.rpc("memory/forget", {"id": item["id"]})
        self.assertEqual(self.rpc("memory/search", {"query": "rust", "limit": 100})["items"], [])
        self.assertEqual(self.rpc("app/health")["memory"]["count"], before["total"])


class SkillTest(MethodsCase):
    def test_seeded_skills_carry_their_info_and_details(self):
        skills = self.rpc("skills/list")["skills"]
        self.assertGreaterEqual(len(skills), 2)
        for skill in skills:
            self.assertNotIn("body", skill)
            for key in ["id", "name", "description", "source"]:
                self.assertIsInstance(skill[key], str)
        detail = self.rpc("skills/get", {"id": skills[0]["id"]})
        self.assertTrue(detail["body"].startswith("---\n"))
        self.assertTrue(all({"at", "event"} <= set(h) for h in detail["history"]))
        self.assertEqual(detail["name"], skills[0]["name"])

    def test_set_enabled_save_install_and_delete(self):
        first = self.rpc("skills/list")["skills"][0]["id"]
        skill = self.rpc("skills/set_enabled", {"id": first, "enabled": False})["skill"]
        self.assertIs(skill["enabled"], False)
        self.assertIs(self.rpc("skills/get", {"id": first})["enabled"], False)

        body = "---\nname: 周报\ndescription: 每周五整理周报\n---\n\n# 周报\n"
        saved = self.rpc("skills/save", {"id": "skill-1", "name": "周报", "body": body})["skill"]
        self.assertEqual((saved["name"], saved["description"], saved["source"]), ("周报", "每周五整理周报", "user"))
        self.assertEqual(self.rpc("skills/get", {"id": "skill-1"})["body"], body)
        self.rpc("skills/save", {"id": "skill-1", "name": "周报 v2", "body": body})
        self.assertEqual(self.rpc("skills/get", {"id": "skill-1"})["name"], "周报 v2")

        installed = self.rpc("skills/install", {"url": "https://git.example.com/team/pdf-tools.git"})["skill"]
        self.assertEqual(installed["id"], "pdf-tools")
        self.assertIn("pdf-tools", [s["id"] for s in self.rpc("skills/list")["skills"]])
        self.assertEqual(self.gw.rpc_error("skills/install", {"url": "https://git.example.com/team/pdf-tools.git"})["code"], -32000)

        self.rpc("skills/delete", {"id": "skill-1"})
        self.assertEqual(self.gw.rpc_error("skills/get", {"id": "skill-1"})["code"], -32602)

    def test_evolution_lists_newest_first_and_grows_when_a_skill_is_applied(self):
        before = self.rpc("evolution/list", {"limit": 100})["events"]
        self.assertTrue(all(e["kind"] and e["summary"] for e in before))
        sid = self.new_session()
        events = self.gw.events()
        self.addCleanup(events.close)
        self.rpc("session/prompt", {"session_id": sid, "text": "你好"})
        events.turn(sid)
        after = self.rpc("evolution/list", {"limit": 100})["events"]
        self.assertEqual(len(after), len(before) + 1)
        self.assertEqual(after[0]["kind"], "skill_applied")
        self.assertEqual(len(self.rpc("evolution/list", {"limit": 1})["events"]), 1)


class PluginsStorageWorktreeTest(MethodsCase):
    def test_mcp_test_answers_for_the_saved_servers(self):
        self.rpc("config/set", {"patch": {"mcp": {"servers": [
            {"id": "server-1", "name": "fs", "command": "npx", "args": [], "env": [], "enabled": True},
            {"id": "server-2", "name": "off", "command": "npx", "args": [], "env": [], "enabled": False}]}}})
        self.assertIs(self.rpc("mcp/test", {"id": "server-1"})["ok"], True)
        self.assertEqual(self.gw.rpc_error("mcp/test", {"id": "server-2"})["code"], -32000)
        self.assertEqual(self.gw.rpc_error("mcp/test", {"id": "server-9"})["code"], -32602)

    def test_clear_cache_and_clear_data(self):
        self.assertIs(self.rpc("browser/clear_cache")["ok"], True)
        sid = self.new_session()
        self.rpc("groups/create", {"name": "g", "session_ids": [sid]})
        self.rpc("data/clear")
        self.assertEqual(self.rpc("session/list")["sessions"], [])
        self.assertEqual(self.rpc("groups/list")["groups"], [])
        self.assertEqual(self.rpc("memory/list", {"limit": 100})["total"], 0)
        self.assertEqual(self.rpc("app/health")["memory"]["count"], 0)

    def test_worktrees_are_created_listed_and_removed(self):
        seeded = self.rpc("worktree/list")["worktrees"]
        made = self.rpc("worktree/create", {"branch": "feat/login"})["worktree"]
        self.assertEqual(made["branch"], "feat/login")
        custom = self.rpc("worktree/create", {"branch": "fix-1", "base_dir": "/tmp/wt/"})["worktree"]
        self.assertEqual(custom["path"], "/tmp/wt/fix-1")
        listed = self.rpc("worktree/list")["worktrees"]
        self.assertEqual(listed, seeded + [made, custom])
        self.assertEqual(self.gw.rpc_error("worktree/create", {"branch": "fix-1"})["code"], -32000)
        self.rpc("worktree/remove", {"path": made["path"], "delete_branch": True})
        self.assertEqual(self.rpc("worktree/list")["worktrees"], seeded + [custom])


class BadParamsTest(MethodsCase):
    def test_wrong_or_missing_params_answer_32602_with_a_clear_message(self):
        sid = self.new_session()
        cases = [
            ("config/set", {}, "patch"),
            ("config/set", {"patch": [1]}, "patch"),
            ("session/new", {"title": 3}, "title"),
            ("session/prompt", {"session_id": "s-nope", "text": "hi"}, "unknown session"),
            ("session/prompt", {"session_id": sid}, "text"),
            ("session/prompt", {"session_id": sid, "text": "   "}, "text"),
            ("session/interrupt", {}, "session_id"),
            ("session/history", {"session_id": "s-nope", "limit": 200}, "unknown session"),
            ("session/history", {"session_id": sid, "limit": 0}, "limit"),
            ("session/update", {"session_id": sid}, "title or archived"),
            ("session/update", {"session_id": sid, "archived": "yes"}, "archived"),
            ("session/delete", {"session_id": "s-nope"}, "unknown session"),
            ("trace/list", {"session_id": 12}, "session_id"),
            ("groups/create", {"name": "g", "session_ids": ["s-nope"]}, "unknown session"),
            ("groups/create", {"name": "", "session_ids": []}, "name"),
            ("groups/create", {"name": "g", "session_ids": "abc"}, "session_ids"),
            ("groups/update", {"id": "g-nope"}, "unknown group"),
            ("groups/delete", {}, "id"),
            ("groups/roundtable", {"group_id": "g-nope", "task": "t"}, "unknown group"),
            ("approval/respond", {"call_id": "c-nope", "approved": True}, "no pending approval"),
            ("approval/respond", {"call_id": "c-1", "approved": "yes"}, "approved"),
            ("memory/list", {"type": "dreams"}, "type"),
            ("memory/list", {"offset": -1}, "offset"),
            ("memory/search", {}, "query"),
            ("memory/put", {"type": "semantic"}, "content"),
            ("memory/put", {"type": "semantic", "content": "x", "confidence": 2}, "confidence"),
            ("memory/forget", {"id": "1"}, "id"),
            ("memory/forget", {"id": 99999}, "unknown memory"),
            ("skills/set_enabled", {"id": "nope", "enabled": True}, "unknown skill"),
            ("skills/set_enabled", {"id": "safe-shell"}, "enabled"),
            ("skills/get", {"id": "nope"}, "unknown skill"),
            ("skills/save", {"id": "x", "name": "x"}, "body"),
            ("skills/delete", {"id": "nope"}, "unknown skill"),
            ("skills/install", {"url": "rm -rf /"}, "Git"),
            ("evolution/list", {"limit": "10"}, "limit"),
            ("mcp/test", {}, "id"),
            ("worktree/create", {"branch": "../escape"}, "branch"),
            ("worktree/create", {"branch": "-x"}, "branch"),
            ("worktree/remove", {"path": "/nowhere", "delete_branch": True}, "unknown worktree"),
        ]
        for method, params, needle in cases:
            with self.subTest(method=method, params=params):
                error = self.gw.rpc_error(method, params)
                self.assertEqual(error["code"], -32602)
                self.assertIn(needle, error["message"])

    def test_every_method_of_the_protocol_is_offered(self):
        methods = """app/health config/get config/set session/list session/new session/prompt
            session/interrupt session/history session/update session/delete trace/list groups/list
            groups/create groups/update groups/delete groups/roundtable approval/respond memory/list
            memory/search memory/put memory/forget skills/list skills/set_enabled skills/get skills/save
            skills/delete skills/install evolution/list mcp/test browser/clear_cache data/clear
            worktree/list worktree/create worktree/remove""".split()
        for method in methods:
            with self.subTest(method=method):
                answer = self.gw.rpc_raw({"jsonrpc": "2.0", "id": 1, "method": method, "params": {}})
                self.assertNotEqual(answer.get("error", {}).get("code"), -32601)

    def test_memory_types_are_the_four_of_the_protocol(self):
        self.assertEqual(MEMORY_TYPES, ("working", "episodic", "semantic", "procedural"))


if __name__ == "__main__":
    unittest.main()
