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
  one that ends after a second, and exits at once.
"""

import json
import os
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
    report['lasting'] = subprocess.Popen(SLEEPER, start_new_session=True).pid
    report['brief'] = subprocess.Popen([sys.executable, '-c', 'import time; time.sleep(1)'],
                                       start_new_session=True).pid

path = os.environ['TW_FAKE_REPORT']
with open(path + '.tmp', 'w') as f:
    json.dump(report, f)
os.replace(path + '.tmp', path)

if mode in ('exit', 'leave'):
    os._exit(0)
if mode == 'serve':
    os.chdir(DEMO_KERNEL_DIR)
    os.execv(sys.executable, [sys.executable, '-m', 'tidewright'])
while True:
    time.sleep(1)
