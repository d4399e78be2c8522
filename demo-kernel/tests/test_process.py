"""`python3 -m tidewright` as the shell starts it: environment, silence, the
test log and termination."""

import json
import os
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.request

KERNEL_DIR = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for_port(port, proc, timeout=10):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if proc.poll() is not None:
            raise AssertionError("kernel exited with %s" % proc.returncode)
        try:
            socket.create_connection(("127.0.0.1", port), timeout=0.2).close()
            return
        except OSError:
            time.sleep(0.05)
    raise AssertionError("kernel did not listen on %d" % port)


def post(port, path, body, token=None):
    req = urllib.request.Request("http://127.0.0.1:%d%s" % (port, path), data=json.dumps(body).encode(),
                                 headers={"Content-Type": "application/json"})
    if token:
        req.add_header("Authorization", "Bearer " + token)
    try:
        with urllib.request.urlopen(req, timeout=10) as res:
            return res.status, json.loads(res.read())
    except urllib.error.HTTPError as err:
        return err.code, None


class ProcessTest(unittest.TestCase):
    def start(self, **env):
        fd, log_path = tempfile.mkstemp(suffix=".log")
        os.close(fd)
        self.addCleanup(os.unlink, log_path)
        full_env = dict(os.environ, TIDEWRIGHT_DEMO_LOG=log_path, TIDEWRIGHT_DEMO_FAST="1", **env)
        proc = subprocess.Popen([sys.executable, "-m", "tidewright"], cwd=KERNEL_DIR, env=full_env,
                                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.addCleanup(self.stop, proc)
        return proc, log_path

    @staticmethod
    def stop(proc):
        if proc.poll() is None:
            proc.kill()
        proc.communicate(timeout=10)

    def test_a_silent_kernel_serves_pairs_logs_and_stops_on_sigterm(self):
        port = free_port()
        proc, log_path = self.start(TIDEWRIGHT_GATEWAY="1", TIDEWRIGHT_GATEWAY_PORT=str(port),
                                    TIDEWRIGHT_PAIRING_CODE="070809", TIDEWRIGHT_NO_STDIO="1")
        wait_for_port(port, proc)
        self.assertEqual(post(port, "/pair", {"code": "000000"})[0], 403)
        status, answer = post(port, "/pair", {"code": "070809"})
        self.assertEqual((status, answer["port"]), (200, port))
        status, answer = post(port, "/rpc", {"jsonrpc": "2.0", "id": 1, "method": "session/list", "params": {}},
                              answer["token"])
        self.assertEqual((status, answer["result"]), (200, {"sessions": []}))
        proc.send_signal(signal.SIGTERM)
        out, err = proc.communicate(timeout=10)
        self.assertEqual(proc.returncode, 0)
        self.assertEqual((out, err), (b"", b""), "nothing on the standard streams")
        with open(log_path, encoding="utf-8") as f:
            log = f.read()
        self.assertIn("pair failed: wrong code", log)
        self.assertIn("pair ok code=070809", log)
        self.assertIn("rpc session/list ok", log)

    def test_the_seed_setting_starts_with_example_sessions(self):
        port = free_port()
        proc, _ = self.start(TIDEWRIGHT_GATEWAY="1", TIDEWRIGHT_GATEWAY_PORT=str(port),
                             TIDEWRIGHT_PAIRING_CODE="111222", TIDEWRIGHT_DEMO_SEED_SESSIONS="3")
        wait_for_port(port, proc)
        token = post(port, "/pair", {"code": "111222"})[1]["token"]
        sessions = post(port, "/rpc", {"jsonrpc": "2.0", "id": 1, "method": "session/list"}, token)[1]["result"]
        self.assertEqual([s["title"][:6] for s in sessions["sessions"]], ["示例任务 1", "示例任务 2", "示例任务 3"],
                         "listed in their numbered order, whatever the clock did while seeding")
        self.assertTrue(all(s["message_count"] == 2 for s in sessions["sessions"]))

    def test_without_the_gateway_setting_it_idles_without_listening(self):
        port = free_port()
        proc, _ = self.start(TIDEWRIGHT_GATEWAY_PORT=str(port), TIDEWRIGHT_NO_STDIO="1")
        wait_until_catching_sigterm(proc)
        self.assertIsNone(proc.poll(), "still running")
        with self.assertRaises(OSError):
            socket.create_connection(("127.0.0.1", port), timeout=0.5).close()
        proc.send_signal(signal.SIGTERM)
        proc.communicate(timeout=10)
        self.assertEqual(proc.returncode, 0)


def wait_until_catching_sigterm(proc, timeout=20):
    """Waits until the process has installed its SIGTERM handler (a busy
    machine may take a while to start Python), so the signal tests the handler."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline and proc.poll() is None:
        try:
            with open("/proc/%d/status" % proc.pid) as f:
                caught = next(int(l.split()[1], 16) for l in f if l.startswith("SigCgt:"))
            if caught & (1 << (signal.SIGTERM - 1)):
                return
        except (OSError, StopIteration):
            pass
        time.sleep(0.05)


if __name__ == "__main__":
    unittest.main()
