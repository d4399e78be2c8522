"""Shared fixtures: a gateway served in-process on a free port, a small HTTP
client for it and an /events reader."""

import http.client
import json
import os
import queue
import socket
import tempfile
import threading
import time

from tidewright.gateway import GatewayServer, Pairing, allowed_origins_from
from tidewright.kernel import Kernel
from tidewright.log import DemoLog

CODE = "482913"
PAGE_ORIGIN = "http://127.0.0.1:5173"


class FakeClock:
    def __init__(self):
        self.now = 1000.0

    def __call__(self):
        return self.now


class Gateway:
    """One kernel and its gateway on 127.0.0.1:<free port>."""

    def __init__(self, fast=True, heartbeat_s=15.0, seed_sessions=0):
        self.clock = FakeClock()
        fd, self.log_path = tempfile.mkstemp(prefix="tidewright-test-", suffix=".log")
        os.close(fd)
        self.kernel = Kernel(fast=fast, seed_sessions=seed_sessions)
        self.server = GatewayServer(("127.0.0.1", 0), self.kernel, Pairing(CODE, clock=self.clock),
                                    allowed_origins_from(PAGE_ORIGIN), DemoLog(self.log_path),
                                    heartbeat_s=heartbeat_s)
        self.port = self.server.server_address[1]
        self.thread = threading.Thread(target=self.server.serve_forever, kwargs={"poll_interval": 0.05}, daemon=True)
        self.thread.start()
        self._token = None

    def close(self):
        self.server.stop()
        os.unlink(self.log_path)

    def log(self):
        with open(self.log_path, encoding="utf-8") as f:
            return f.read()

    # ---- HTTP ------------------------------------------------------------------

    def request(self, method, path, body=None, headers=None):
        """Answers (status, headers dict with lower-case names, body bytes)."""
        conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=10)
        try:
            if isinstance(body, (dict, list)):
                body = json.dumps(body)
            if isinstance(body, str):
                body = body.encode("utf-8")
            conn.request(method, path, body=body, headers=headers or {})
            res = conn.getresponse()
            return res.status, {k.lower(): v for k, v in res.getheaders()}, res.read()
        finally:
            conn.close()

    def pair(self, code=CODE):
        status, _, body = self.request("POST", "/pair", {"code": code}, {"Content-Type": "application/json"})
        return status, (json.loads(body) if body else None)

    @property
    def token(self):
        if self._token is None:
            status, answer = self.pair()
            assert status == 200, status
            self._token = answer["token"]
        return self._token

    def auth(self):
        return {"Authorization": "Bearer " + self.token, "Content-Type": "application/json"}

    def rpc_raw(self, body):
        status, _, raw = self.request("POST", "/rpc", body, self.auth())
        assert status == 200, (status, raw)
        return json.loads(raw)

    def rpc(self, method, params=None):
        """Answers the result; fails the test on a JSON-RPC error."""
        answer = self.rpc_raw({"jsonrpc": "2.0", "id": 1, "method": method, "params": params or {}})
        if "error" in answer:
            raise AssertionError("%s failed: %s" % (method, answer["error"]))
        return answer["result"]

    def rpc_error(self, method, params=None):
        answer = self.rpc_raw({"jsonrpc": "2.0", "id": 1, "method": method, "params": params or {}})
        assert "error" in answer, answer
        return answer["error"]

    def events(self):
        return EventReader(self)


class EventReader:
    """Reads GET /events in a thread: data messages (parsed) and heartbeats."""

    def __init__(self, gateway, token=None):
        self.conn = http.client.HTTPConnection("127.0.0.1", gateway.port, timeout=30)
        self.conn.request("GET", "/events", headers={
            "Authorization": "Bearer " + (token or gateway.token), "Accept": "text/event-stream"})
        self.sock = self.conn.sock
        self.response = self.conn.getresponse()
        self.frames = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        lines = []
        fp = self.response.fp
        try:
            while True:
                line = fp.readline()
                if not line:
                    break
                line = line.decode("utf-8").rstrip("\r\n")
                if line:
                    lines.append(line)
                    continue
                self.frames.put(lines)
                lines = []
        except (OSError, ValueError, AttributeError):
            pass  # closed by the test

    def next_frame(self, timeout=10):
        return self.frames.get(timeout=timeout)

    def next_event(self, timeout=10):
        """The next frame's event (the notification's params); skips data-less frames."""
        deadline = time.monotonic() + timeout
        while True:
            frame = self.next_frame(max(0.01, deadline - time.monotonic()))
            data = [l[5:].lstrip(" ") for l in frame if l.startswith("data:")]
            if data:
                assert "event: rpc" in frame, frame
                note = json.loads("\n".join(data))
                assert note["jsonrpc"] == "2.0" and "id" not in note, note
                return note["params"]

    def until(self, predicate, timeout=10):
        """Events up to and including the first that satisfies predicate."""
        got = []
        while True:
            event = self.next_event(timeout)
            got.append(event)
            if predicate(event):
                return got

    def turn(self, session_id, timeout=10):
        """The events of session_id up to its turn_end or error."""
        events = self.until(lambda e: e.get("session_id") == session_id and e["kind"] in ("turn_end", "error"),
                            timeout)
        return [e for e in events if e.get("session_id") == session_id]

    def close(self):
        try:
            # Unblock the reader first: closing a buffered file that another
            # thread is reading waits for that read to return.
            self.sock.shutdown(socket.SHUT_RDWR)
            self.response.close()
            self.conn.close()
        except OSError:
            pass
