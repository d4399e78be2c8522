"""The HTTP gateway: POST /pair, POST /rpc and GET /events on the loopback
interface.

- /pair trades the pairing code for a random bearer token, valid for the
  kernel's life (tests may give tokens a lifetime); the code may be traded
  again. Five wrong codes in a row lock pairing for 30 seconds (429 while
  locked, with Retry-After).
- /rpc and /events need "Authorization: Bearer <token>" (401 otherwise).
- Every answer carries CORS headers for an allowed origin and none for any
  other; a browser request from an origin that is not allowed is refused with
  403 so that other web pages cannot drive the kernel.
- /events is a text/event-stream: each event is one frame named "rpc" whose
  data is a JSON-RPC notification, plus a data-less heartbeat frame every 15 s.
"""

import hmac
import json
import queue
import secrets
import socket
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

from .kernel import INTERNAL_ERROR, INVALID_PARAMS, INVALID_REQUEST, PARSE_ERROR, RpcError

MAX_BODY = 1024 * 1024
DRAIN_LIMIT = 16 * MAX_BODY
MAX_FAILED_PAIRINGS = 5
PAIRING_LOCK_S = 30
HEARTBEAT_S = 15.0
DEFAULT_ORIGIN = "twapp://localhost"
# Test-only (TIDEWRIGHT_DEMO_TEST_SWITCHES=1, with a paired client's token):
# POST here forgets every token.
REVOKE_PATH = "/test/revoke-tokens"
# Test-only as well: {"held": true} stops every answer after its next piece
# until {"held": false}, so a test can act while an answer is surely streaming.
HOLD_PATH = "/test/hold-answers"


class Pairing:
    """token_ttl_s: seconds a token stays valid; None keeps it for the
    kernel's life."""

    def __init__(self, code, clock=time.monotonic, token_ttl_s=None):
        self.code = code or ""
        self.clock = clock
        self.token_ttl_s = token_ttl_s
        self.lock = threading.Lock()
        self.tokens = {}  # token -> expiry (None: never)
        self.failures = 0
        self.locked_until = 0.0

    def pair(self, given):
        """Answers ("ok", token), ("refused", None) or ("locked", None)."""
        with self.lock:
            now = self.clock()
            if now < self.locked_until:
                return "locked", None
            if self.locked_until:
                self.locked_until = 0.0
                self.failures = 0
            good = bool(self.code) and isinstance(given, str) and hmac.compare_digest(
                given.encode("utf-8"), self.code.encode("utf-8"))
            if not good:
                self.failures += 1
                if self.failures >= MAX_FAILED_PAIRINGS:
                    self.locked_until = now + PAIRING_LOCK_S
                return "refused", None
            self.failures = 0
            token = secrets.token_urlsafe(32)
            self.tokens = {t: exp for t, exp in self.tokens.items() if exp is None or exp > now}
            self.tokens[token] = None if self.token_ttl_s is None else now + self.token_ttl_s
            return "ok", token

    def revoke_all(self):
        """Forgets every token, as a kernel that restarted would."""
        with self.lock:
            self.tokens = {}

    def valid(self, token):
        if not token:
            return False
        given = token.encode("utf-8")
        now = self.clock()
        with self.lock:
            found = False
            # Compare against every live token so the time taken says nothing.
            for known, expiry in self.tokens.items():
                if hmac.compare_digest(given, known.encode("utf-8")) and (expiry is None or expiry > now):
                    found = True
            return found


class GatewayServer(ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True
    # The default backlog of 5 resets connections when a page sends a burst of
    # calls at once (traces for every session); let the system's limit apply.
    request_queue_size = socket.SOMAXCONN

    def __init__(self, address, kernel, pairing, allowed_origins, log, heartbeat_s=HEARTBEAT_S,
                 test_switches=False):
        self.kernel = kernel
        self.test_switches = test_switches
        self.pairing = pairing
        self.allowed_origins = frozenset(allowed_origins)
        self.log = log
        self.heartbeat_s = heartbeat_s
        self.stopping = threading.Event()
        super().__init__(address, GatewayHandler)

    def stop(self):
        self.stopping.set()
        self.shutdown()
        self.server_close()


def allowed_origins_from(env_value):
    origins = [DEFAULT_ORIGIN]
    for origin in (env_value or "").split(","):
        origin = origin.strip().rstrip("/")
        if origin:
            origins.append(origin)
    return origins


class GatewayHandler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "TidewrightDemo/1"
    timeout = 120  # idle keep-alive connections and stuck readers are let go

    # ---- plumbing ----------------------------------------------------------------

    def log_message(self, format, *args):  # the standard streams stay quiet
        pass

    @property
    def origin(self):
        return self.headers.get("Origin")

    def origin_allowed(self):
        return self.origin is not None and self.origin.rstrip("/") in self.server.allowed_origins

    def cors_headers(self):
        if self.origin_allowed():
            self.send_header("Access-Control-Allow-Origin", self.origin)
            self.send_header("Access-Control-Allow-Methods", "GET, POST, OPTIONS")
            self.send_header("Access-Control-Allow-Headers", "Content-Type, Authorization")
            self.send_header("Access-Control-Expose-Headers", "Retry-After")
            self.send_header("Access-Control-Max-Age", "600")
        self.send_header("Vary", "Origin")

    def send_json(self, status, obj, headers=()):
        body = json.dumps(obj, ensure_ascii=False).encode("utf-8")
        self.send_response(status)
        self.cors_headers()
        self.send_header("Content-Type", "application/json; charset=utf-8")
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Cache-Control", "no-store")
        for name, value in headers:
            self.send_header(name, value)
        if self.close_connection:
            self.send_header("Connection", "close")
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def path_only(self):
        return self.path.split("?", 1)[0]

    def foreign_origin(self):
        """A browser page of another origin gets nothing from the kernel."""
        if self.origin is not None and not self.origin_allowed():
            self.server.log.write("refused origin %s %s" % (self.origin, self.path_only()))
            self.close_connection = True
            self.send_json(403, {"error": "origin not allowed"})
            return True
        return False

    def bearer_ok(self):
        auth = self.headers.get("Authorization") or ""
        if not auth.startswith("Bearer "):
            return False
        return self.server.pairing.valid(auth[len("Bearer "):].strip())

    def read_body(self):
        """Answers the body bytes, or None after answering an HTTP error."""
        if "chunked" in (self.headers.get("Transfer-Encoding") or "").lower():
            self.close_connection = True
            self.send_json(411, {"error": "Content-Length required"})
            return None
        try:
            length = int(self.headers.get("Content-Length") or 0)
        except ValueError:
            length = -1
        if length < 0:
            self.close_connection = True
            self.send_json(400, {"error": "bad Content-Length"})
            return None
        if length > MAX_BODY:
            self.server.log.write("http 413 %s (%d bytes)" % (self.path_only(), length))
            # Read and drop a moderately large body so the client sees the 413
            # rather than a reset; anything bigger just loses the connection.
            left = length if length <= DRAIN_LIMIT else 0
            while left > 0:
                chunk = self.rfile.read(min(left, 65536))
                if not chunk:
                    break
                left -= len(chunk)
            self.close_connection = True
            self.send_json(413, {"error": "request body too large (limit 1 MiB)"})
            return None
        return self.rfile.read(length) if length else b""

    # ---- verbs ---------------------------------------------------------------------

    def do_OPTIONS(self):
        if not self.origin_allowed():
            self.close_connection = True
            self.send_response(403)
            self.send_header("Vary", "Origin")
            self.send_header("Content-Length", "0")
            self.send_header("Connection", "close")
            self.end_headers()
            return
        self.send_response(204)
        self.cors_headers()
        self.send_header("Content-Length", "0")
        self.end_headers()

    def do_POST(self):
        if self.foreign_origin():
            return
        path = self.path_only()
        if path in (REVOKE_PATH, HOLD_PATH) and self.server.test_switches and not self.bearer_ok():
            # Switched on by the environment, which the kernel's host passes
            # on whole: only a paired client may use them.
            self.server.log.write("test switch unauthorized")
            self.send_json(401, {"error": "unauthorized"})
            return
        if path == REVOKE_PATH and self.server.test_switches:
            self.server.pairing.revoke_all()
            self.server.log.write("tokens revoked")
            self.send_json(200, {"revoked": True})
            return
        if path == HOLD_PATH and self.server.test_switches:
            self.handle_hold(self.read_body())
            return
        if path not in ("/pair", "/rpc"):
            self.close_connection = True
            self.send_json(404, {"error": "not found"})
            return
        body = self.read_body()
        if body is None:
            return
        if path == "/pair":
            self.handle_pair(body)
        else:
            self.handle_rpc(body)

    def do_GET(self):
        if self.foreign_origin():
            return
        if self.path_only() != "/events":
            self.send_json(404, {"error": "not found"})
            return
        if not self.bearer_ok():
            self.server.log.write("events unauthorized")
            self.send_json(401, {"error": "unauthorized"})
            return
        self.stream_events()

    # ---- endpoints --------------------------------------------------------------------

    def handle_hold(self, body):
        if body is None:
            return
        try:
            held = json.loads(body.decode("utf-8")).get("held")
        except (UnicodeDecodeError, ValueError, AttributeError):
            held = None
        if not isinstance(held, bool):
            self.send_json(400, {"error": "body must be {\"held\": true|false}"})
            return
        released = self.server.kernel.answers_released
        if held:
            released.clear()
        else:
            released.set()
        self.server.log.write("answers held" if held else "answers released")
        self.send_json(200, {"held": held})

    def handle_pair(self, body):
        log = self.server.log
        try:
            payload = json.loads(body.decode("utf-8"))
        except (UnicodeDecodeError, ValueError):
            payload = None
        code = payload.get("code") if isinstance(payload, dict) else None
        if not isinstance(code, str):
            log.write("pair failed: malformed body")
            self.send_json(400, {"error": "body must be {\"code\": \"<six digits>\"}"})
            return
        outcome, token = self.server.pairing.pair(code)
        if outcome == "ok":
            log.write("pair ok code=%s" % code)
            self.send_json(200, {"token": token, "port": self.server.server_address[1]})
        elif outcome == "locked":
            log.write("pair locked")
            self.send_json(429, {"error": "too many wrong codes; try again later"},
                           headers=[("Retry-After", str(PAIRING_LOCK_S))])
        else:
            log.write("pair failed: wrong code")
            self.send_json(403, {"error": "wrong pairing code"})

    def handle_rpc(self, body):
        log = self.server.log
        if not self.bearer_ok():
            log.write("rpc unauthorized")
            self.send_json(401, {"error": "unauthorized"})
            return
        req_id = None
        method = None
        try:
            try:
                request = json.loads(body.decode("utf-8"))
            except (UnicodeDecodeError, ValueError):
                raise RpcError(PARSE_ERROR, "parse error: body is not JSON")
            if not isinstance(request, dict):
                raise RpcError(INVALID_REQUEST, "invalid request: expected one JSON-RPC request object")
            raw_id = request.get("id")
            if raw_id is None or (isinstance(raw_id, (int, str)) and not isinstance(raw_id, bool)):
                req_id = raw_id
            else:
                raise RpcError(INVALID_REQUEST, "invalid request: id must be a number or a string")
            if request.get("jsonrpc") != "2.0":
                raise RpcError(INVALID_REQUEST, "invalid request: jsonrpc must be \"2.0\"")
            method = request.get("method")
            if not isinstance(method, str) or not method:
                raise RpcError(INVALID_REQUEST, "invalid request: method must be a non-empty string")
            params = request.get("params")
            if params is None:
                params = {}
            if isinstance(params, list):
                raise RpcError(INVALID_PARAMS, "params must be an object")
            if not isinstance(params, dict):
                raise RpcError(INVALID_REQUEST, "invalid request: params must be an object")
            result = self.server.kernel.call(method, params)
            answer = {"jsonrpc": "2.0", "id": req_id, "result": result}
            log.write("rpc %s ok" % method)
        except RpcError as err:
            answer = {"jsonrpc": "2.0", "id": req_id, "error": err.to_json()}
            log.write("rpc %s error %d %s" % (method or "-", err.code, err.message))
        except Exception as exc:  # a fault here must not cost the client its answer
            answer = {"jsonrpc": "2.0", "id": req_id,
                      "error": {"code": INTERNAL_ERROR, "message": "internal error: %s" % exc}}
            log.write("rpc %s error %d internal" % (method or "-", INTERNAL_ERROR))
        self.send_json(200, answer)

    def stream_events(self):
        server = self.server
        sub = server.kernel.bus.subscribe()
        server.log.write("events open")
        self.close_connection = True
        try:
            self.send_response(200)
            self.cors_headers()
            self.send_header("Content-Type", "text/event-stream; charset=utf-8")
            self.send_header("Cache-Control", "no-cache")
            self.send_header("X-Accel-Buffering", "no")
            self.send_header("Connection", "close")
            self.end_headers()
            self.wfile.write(b": connected\n\n")
            # The heartbeat keeps its pace however busy the stream is.
            next_beat = time.monotonic() + server.heartbeat_s
            while not server.stopping.is_set() and not sub.overflowed:
                now = time.monotonic()
                if now >= next_beat:
                    self.wfile.write(b": heartbeat\n\n")
                    next_beat = now + server.heartbeat_s
                    continue
                try:
                    event = sub.queue.get(timeout=next_beat - now)
                except queue.Empty:
                    continue
                note = {"jsonrpc": "2.0", "method": "kernel/event", "params": event}
                data = json.dumps(note, ensure_ascii=False)
                self.wfile.write(("event: rpc\ndata: %s\n\n" % data).encode("utf-8"))
        except (OSError, ValueError):
            pass  # the reader went away
        finally:
            server.kernel.bus.unsubscribe(sub)
            server.log.write("events closed")
