"""The test log named by TIDEWRIGHT_DEMO_LOG: one line per pairing result and
per request. Tokens never reach it."""

import os
import threading
import time


class DemoLog:
    def __init__(self, path=None):
        self._path = path
        self._lock = threading.Lock()

    def write(self, text):
        if not self._path:
            return
        line = "%s %s\n" % (time.strftime("%H:%M:%S"), text.replace("\n", " "))
        with self._lock:
            try:
                # Owner-only: successful pairings record the code they received.
                fd = os.open(self._path, os.O_WRONLY | os.O_CREAT | os.O_APPEND, 0o600)
                with os.fdopen(fd, "a", encoding="utf-8") as f:
                    f.write(line)
            except OSError:
                pass  # a test log must never take the gateway down
