"""Entry point: ``python3 -m tidewright`` in the demo-kernel directory.

Environment:
- TIDEWRIGHT_GATEWAY=1 serves the gateway on 127.0.0.1:47820
  (TIDEWRIGHT_GATEWAY_PORT overrides the port); without it the process only
  idles until it is killed, as the real kernel does without a gateway.
- TIDEWRIGHT_PAIRING_CODE: the code that POST /pair trades for a token.
- TIDEWRIGHT_ALLOWED_ORIGINS: comma-separated origins allowed besides
  twapp://localhost.
- TIDEWRIGHT_NO_STDIO=1: nothing is written to the standard streams.
- TIDEWRIGHT_DEMO_LOG: file that gets one line per pairing result and request.
- TIDEWRIGHT_DEMO_FAST=1: scripted turns without pauses (tests).
- TIDEWRIGHT_DEMO_SEED_SESSIONS=N: start with N example sessions.
- TIDEWRIGHT_DEMO_HEARTBEAT_S: heartbeat interval of /events (default 15).
- TIDEWRIGHT_DEMO_TOKEN_TTL_S: tokens expire this many seconds after pairing
  (tests of an expired token); unset, they stay valid for the kernel's life.
- TIDEWRIGHT_DEMO_TEST_SWITCHES=1: POST /test/revoke-tokens forgets every
  token at once (tests of a kernel that stops taking the page's token), and
  POST /test/hold-answers {"held": true|false} stops every answer mid-stream
  until released (tests that act while an answer streams). Both take only a
  request that carries a paired client's bearer token.
"""

import os
import signal
import sys
import threading

from .gateway import HEARTBEAT_S, GatewayServer, Pairing, allowed_origins_from
from .kernel import Kernel
from .log import DemoLog

DEFAULT_PORT = 47820


def _flag(name):
    return os.environ.get(name, "").strip().lower() in ("1", "true", "yes", "on")


def _number(name, default, kind=int):
    try:
        return kind(os.environ.get(name, "").strip())
    except ValueError:
        return default


def _silence_stdio():
    devnull = os.open(os.devnull, os.O_RDWR)
    for fd in (0, 1, 2):
        try:
            os.dup2(devnull, fd)
        except OSError:
            pass
    sys.stdout = sys.stderr = open(os.devnull, "w")


def main():
    quiet = _flag("TIDEWRIGHT_NO_STDIO")
    if quiet:
        _silence_stdio()

    def say(text):
        if not quiet:
            print("[tidewright-demo] %s" % text, file=sys.stderr, flush=True)

    # SIGTERM ends the process like Ctrl+C; daemon threads go with it.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))

    if not _flag("TIDEWRIGHT_GATEWAY"):
        say("no gateway (TIDEWRIGHT_GATEWAY is not 1); idling")
        try:
            threading.Event().wait()
        except KeyboardInterrupt:
            pass
        return 0

    port = _number("TIDEWRIGHT_GATEWAY_PORT", DEFAULT_PORT)
    log = DemoLog(os.environ.get("TIDEWRIGHT_DEMO_LOG") or None)
    kernel = Kernel(fast=_flag("TIDEWRIGHT_DEMO_FAST"),
                    seed_sessions=max(0, _number("TIDEWRIGHT_DEMO_SEED_SESSIONS", 0)))
    if _flag("TIDEWRIGHT_DEMO_MALFORMED"):
        from . import malformed
        malformed.install(kernel)
    code = os.environ.get("TIDEWRIGHT_PAIRING_CODE", "").strip()
    origins = allowed_origins_from(os.environ.get("TIDEWRIGHT_ALLOWED_ORIGINS"))
    try:
        pairing = Pairing(code, token_ttl_s=_number("TIDEWRIGHT_DEMO_TOKEN_TTL_S", None, float))
        server = GatewayServer(("127.0.0.1", port), kernel, pairing, origins, log,
                               heartbeat_s=_number("TIDEWRIGHT_DEMO_HEARTBEAT_S", HEARTBEAT_S, float),
                               test_switches=_flag("TIDEWRIGHT_DEMO_TEST_SWITCHES"))
    except OSError as exc:
        say("cannot listen on 127.0.0.1:%d: %s" % (port, exc))
        return 1
    if not code:
        say("TIDEWRIGHT_PAIRING_CODE is empty: pairing will refuse every code")
    say("gateway on http://127.0.0.1:%d (origins: %s)" % (port, ", ".join(origins)))
    log.write("gateway listening port=%d" % port)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    finally:
        server.stopping.set()
        server.server_close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
