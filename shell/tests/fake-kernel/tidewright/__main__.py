"""A recording stand-in for the kernel (python3 -m tidewright), for the shell's
tests (CTest) and the desktop tests (tests/e2e).

It writes what it was started with to TW_FAKE_REPORT (JSON): working
directory, environment, open descriptors, pid, parent, group and session.
Then, by TW_FAKE_MODE:
- "stay" (default): sleeps until it is killed.
- "serve": becomes the stand-in kernel of demo-kernel/ (exec, same pid);
  with TW_FAKE_CHILD set it first starts a descendant in its group, or with
  TW_FAKE_CHILD=session a child in a session of its own that has a child of
  its own (the grandchild).
- "tree": first starts a descendant in its group, one in a session of its
  own, and one whose parent ends at once (orphaned); their pids are reported.
- "exit": exits at once.
- "leave": starts two descendants in sessions of their own, one that lasts and
  one that ends after a second, and exits at once; with TW_FAKE_CROWD=N it
  first starts N more lasting ones (the "crowd" pids).
- "kill-parent", "stop-parent": starts a child in a session of its own, then
  sends its parent (the supervisor) SIGKILL or SIGSTOP, and stays.
- "fork-loop": starts a descendant in a session of its own that forks and
  exits in a loop, so that its pid keeps changing ("looper": the first).
"""

import json
import os
import signal
import subprocess
import sys
import time

DEMO_KERNEL_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), *['..'] * 4, 'demo-kernel')
SLEEPER = [sys.executable, '-c', 'import time\nwhile True: time.sleep(1)']


def open_descriptors():
    fds = {}
    for name in os.listdir('/proc/self/fd'):
        try:
            fds[name] = os.readlink('/proc/self/fd/' + name)
        except OSError:
            pass  # the listing's own descriptor, closed by now
    return fds


def orphan():
    """A sleeper in a session of its own whose parent exits at once."""
    r, w = os.pipe()
    mid = os.fork()
    if mid == 0:
        os.setsid()
        os.write(w, str(subprocess.Popen(SLEEPER, start_new_session=True).pid).encode())
        os._exit(0)
    os.waitpid(mid, 0)
    return int(os.read(r, 32))


def session_with_grandchild():
    """A child that leaves for a session of its own and starts a sleeper there."""
    r, w = os.pipe()
    pid = os.fork()
    if pid == 0:
        os.setsid()
        os.write(w, str(subprocess.Popen(SLEEPER).pid).encode())
        while True:
            time.sleep(1)
    return pid, int(os.read(r, 32))


def fork_loop():
    """A process in a session of its own that forks and exits in a loop: each
    generation lives only until its child exists."""
    pid = os.fork()
    if pid == 0:
        os.setsid()
        while True:
            try:
                if os.fork() > 0:
                    os._exit(0)
            except OSError:
                pass  # out of processes for a moment: try again
    return pid


report = {
    'cwd': os.getcwd(),
    'env': dict(os.environ),
    'fds': open_descriptors(),
    'pid': os.getpid(),
    'ppid': os.getppid(),
    'pgid': os.getpgid(0),
    'sid': os.getsid(0),
}
mode = os.environ.get('TW_FAKE_MODE', 'stay')
if mode == 'tree':
    report['child'] = subprocess.Popen(SLEEPER).pid
    report['escaped'] = subprocess.Popen(SLEEPER, start_new_session=True).pid
    report['orphan'] = orphan()
elif mode == 'serve' and os.environ.get('TW_FAKE_CHILD') == 'session':
    report['child'], report['grandchild'] = session_with_grandchild()
elif mode == 'serve' and os.environ.get('TW_FAKE_CHILD'):
    report['child'] = subprocess.Popen(SLEEPER).pid
elif mode == 'leave':
    report['crowd'] = [subprocess.Popen(['sleep', '1000'], start_new_session=True).pid
                       for _ in range(int(os.environ.get('TW_FAKE_CROWD', '0')))]
    report['lasting'] = subprocess.Popen(SLEEPER, start_new_session=True).pid
    report['brief'] = subprocess.Popen([sys.executable, '-c', 'import time; time.sleep(1)'],
                                       start_new_session=True).pid

elif mode in ('kill-parent', 'stop-parent'):
    report['child'] = subprocess.Popen(SLEEPER, start_new_session=True).pid
elif mode == 'fork-loop':
    report['looper'] = fork_loop()

path = os.environ['TW_FAKE_REPORT']
with open(path + '.tmp', 'w') as f:
    json.dump(report, f)
os.replace(path + '.tmp', path)

if mode in ('exit', 'leave'):
    os._exit(0)
if mode == 'kill-parent':
    os.kill(os.getppid(), signal.SIGKILL)
if mode == 'stop-parent':
    os.kill(os.getppid(), signal.SIGSTOP)
if mode == 'serve':
    os.chdir(DEMO_KERNEL_DIR)
    os.execv(sys.executable, [sys.executable, '-m', 'tidewright'])
while True:
    time.sleep(1)
