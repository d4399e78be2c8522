"""A test-only switch: answers in shapes the protocol does not allow.

With TIDEWRIGHT_DEMO_MALFORMED=1 a few methods answer as a faulty or foreign
kernel might: a null inside a list, a number or an object where a text
belongs, a missing field, repeated ids. The front end must show what it can
and never lose its window. The real answer is built first and then spoiled,
so everything else keeps working.
"""


def _sessions(answer):
    answer["sessions"] = answer.get("sessions", []) + [
        None,
        {"session_id": "odd-number-title", "title": 42, "created_at": None},
        {"session_id": "odd-object-title", "title": {"zh": "对象标题"}, "message_count": "many"},
    ]
    return answer


def _health(answer):
    answer["providers"] = [None] + list(answer.get("providers", []))
    answer["models"] = [None, {"provider": 7}] + list(answer.get("models", []))
    answer["memory"] = None
    return answer


def _config(answer):
    config = answer.get("config")
    if isinstance(config, dict):
        config["ssh_hosts"] = [None, {"id": "a", "host": "one.example"}, {"id": "a", "host": "two.example"}]
        config["budget"] = {"max_turns": None, "max_cost_usd": "lots"}
        # Objects that cannot be turned into text where the front end reads words.
        config["appearance_extra"] = {"chat_width": {"toString": 1}, "contrast": {"toString": 1}, "mode": None}
        config["voice"] = {"rate": "fast", "tts_enabled": "yes"}
    return answer


def _groups(answer):
    answer["groups"] = [None, {"id": "odd-group", "name": {"en": "object name"}, "session_ids": [None, 3]}] + list(
        answer.get("groups", []))
    return answer


def _skill(answer):
    answer["name"] = {"en": "object name"}
    answer["description"] = {"text": "object description"}
    answer["history"] = [None] + list(answer.get("history") or [])
    answer["uses"] = None
    # No SKILL.md text at all: an editor must not open on nothing.
    answer.pop("body", None)
    return answer


def _skills(answer):
    answer["skills"] = [None, {"id": "odd-skill", "name": 5, "description": None, "keywords": [None, "x"]}] + list(
        answer.get("skills", []))
    return answer


SPOILERS = {
    "session/list": _sessions,
    "app/health": _health,
    "config/get": _config,
    "groups/list": _groups,
    "skills/get": _skill,
    "skills/list": _skills,
}


def install(kernel):
    """Wraps the kernel's methods so that their answers come back spoiled."""
    for method, spoil in SPOILERS.items():
        real = kernel.methods[method]
        kernel.methods[method] = lambda params, real=real, spoil=spoil: spoil(real(params))
