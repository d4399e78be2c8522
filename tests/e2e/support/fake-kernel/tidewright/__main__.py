"""A recording stand-in for the kernel in the desktop tests (python3 -m tidewright).

It writes what it was started with to TW_FAKE_REPORT (JSON): its pid, parent,
session and group, and its open descriptors. Then, by TW_FAKE_MODE:
- "serve" (default): becomes the stand-in kernel of demo-kernel/ (exec, same pid).
- "leave": starts two descendants in sessions of their own, one that lasts and
  one that ends after a moment, adds their pids to the report and exits at once.
"""

import json
import os
import subprocess
import sys

DEMO_KERNEL_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), *['..'] * 5, 'demo-kernel')


def open_descriptors():
    fds = {}
    for name in os.listdir('/proc/self/fd'):
        try:
            fds[name] = os.readlink('/proc/self/fd/' + name)
        except OSError:
            pass  # the listing's own descriptor, closed by now
    return fds


report = {
    'pid': os.getpid(),
    'ppid': os.getppid(),
    'sid': os.getsid(0),
    'pgid': os.getpgid(0),
    'fds': open_descriptors(),
}
mode = os.environ.get('TW_FAKE_MODE', 'serve')
if mode == 'leave':
    sleeper = [sys.executable, '-c', 'import time\nwhile True: time.sleep(1)']
    report['lasting'] = subprocess.Popen(sleeper, start_new_session=True).pid
    report['brief'] = subprocess.Popen([sys.executable, '-c', 'import time; time.sleep(1)'],
                                       start_new_session=True).pid

path = os.environ['TW_FAKE_REPORT']
with open(path + '.tmp', 'w') as f:
    json.dump(report, f)
os.replace(path + '.tmp', path)

if mode == 'leave':
    os._exit(0)
os.chdir(DEMO_KERNEL_DIR)
os.execv(sys.executable, [sys.executable, '-m', 'tidewright'])
