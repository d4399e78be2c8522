#!/usr/bin/env bash
# Idle CPU: what the window costs while the user just looks at it. CPU time
# (user and system) of the shell's process tree, the kernel's tree left out,
# summed over a 20 s window and given as cores in use, against the bare
# WebKitGTK window of the start-up benchmark in the same run under one Xvfb.
# The shell starts the stand-in kernel (demo mode, fast turns) and is measured
# on the paired home page, then on the task page after one finished turn;
# with --all also on the settings page and the console. Prints the medians,
# the spread and the shell/bare ratios.
# Usage: bench/idle.sh [runs] [--all]; with IDLE_SHOTS=DIR it also saves a
# screenshot of each measured page there, as DIR/<page>-<run>.png.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=3 all=0
for arg in "$@"; do
  case $arg in
    --all) all=1 ;;
    *) runs=$arg ;;
  esac
done
window_s=20
shell_bin=${TIDEWRIGHT_SHELL_BINARY:-shell/build/src/tidewright}
[ -x "$shell_bin" ] || { echo "idle: $shell_bin is missing; build the shell first (make shell)" >&2; exit 1; }
command -v xdotool >/dev/null || { echo "idle: xdotool is missing (make deps)" >&2; exit 1; }

. bench/display.sh
app_pid=""
trap 'end_bench $app_pid' EXIT
bare="$work/bare_webview"
build_bare_webview "$bare"

require_kernel_port_free idle
start_display

# Tools over /proc and the gateway, in one script:
#   cpu ROOT SECONDS     cores used by ROOT's tree (kernel left out) over SECONDS
#   kernel ROOT          the pid of the kernel under ROOT, once it runs
#   turn-done CODE       waits until the first session holds an answer
cat >"$work/idle.py" <<'PY'
import json, os, sys, time, urllib.request
GATEWAY = "http://127.0.0.1:47820"
def stat(pid):
    try:
        text = open(f"/proc/{pid}/stat").read()
    except OSError:
        return None
    fields = text[text.rindex(")") + 2:].split()
    return fields[0], int(fields[1]), int(fields[11]) + int(fields[12])  # state, ppid, utime+stime
def cmdline(pid):
    try:
        return open(f"/proc/{pid}/cmdline", "rb").read().split(b"\0")
    except OSError:
        return []
def is_kernel(pid):  # python started as "-m tidewright", or by the demo-mode starter below
    args = cmdline(pid)
    return bool(args) and b"python" in args[0] and any(b"tidewright" in a for a in args[1:])
def tree(root, want_kernel=False):
    children = {}
    for d in os.listdir("/proc"):
        if d.isdigit() and (s := stat(int(d))) and s[0] not in "ZX":
            children.setdefault(s[1], []).append(int(d))
    found, todo = [], [root]
    while todo:
        pid = todo.pop()
        if is_kernel(pid):
            if want_kernel:
                return [pid]
            continue
        found.append(pid)
        todo.extend(children.get(pid, []))
    return [] if want_kernel else found
def ticks(pids):
    out = {}
    for pid in pids:
        s = stat(pid)
        if s:
            out[pid] = s[2]
    return out
def rpc(token, method, params):
    req = urllib.request.Request(GATEWAY + "/rpc", json.dumps({"jsonrpc": "2.0", "id": 1, "method": method, "params": params}).encode(),
                                 {"Authorization": "Bearer " + token, "Content-Type": "application/json"})
    return json.load(urllib.request.urlopen(req, timeout=10)).get("result")
def pair(code):
    req = urllib.request.Request(GATEWAY + "/pair", json.dumps({"code": code}).encode(), {"Content-Type": "application/json"})
    return json.load(urllib.request.urlopen(req, timeout=10))["token"]
def retry(fn, seconds):
    end = time.time() + seconds
    while True:
        try:
            return fn()
        except Exception:
            if time.time() > end:
                raise
            time.sleep(0.2)
cmd = sys.argv[1]
if cmd == "cpu":
    root, seconds = int(sys.argv[2]), float(sys.argv[3])
    before = ticks(tree(root))
    time.sleep(seconds)
    after = ticks(tree(root))
    # A process born inside the window counts from zero; one that ended is lost (none do while idle).
    used = sum(t - before.get(pid, 0) for pid, t in after.items())
    print("%.3f" % (used / os.sysconf("SC_CLK_TCK") / seconds))
elif cmd == "kernel":
    root = int(sys.argv[2])
    for _ in range(300):
        if found := tree(root, want_kernel=True):
            print(found[0]); sys.exit(0)
        time.sleep(0.1)
    sys.exit(1)
elif cmd == "turn-done":
    token = retry(lambda: pair(sys.argv[2]), 30)
    def answered():
        sessions = rpc(token, "session/list", {}).get("sessions") or []
        messages = sessions and rpc(token, "session/history", {"session_id": sessions[0]["session_id"]}).get("messages") or []
        return any(m.get("role") == "assistant" for m in messages)
    end = time.time() + 60
    while not answered():
        if time.time() > end:
            sys.exit(1)
        time.sleep(0.3)
PY

# The stand-in kernel in demo mode from its start, so that the page's model
# gate lets the task through whenever the page first reads the configuration.
cat >"$work/demo-python" <<'SH'
#!/bin/sh
[ "$1 $2" = "-m tidewright" ] || exec python3 "$@"
exec python3 -c 'import runpy, tidewright.kernel as k
default = k.default_config
k.default_config = lambda: dict(default(), demo_mode=True)
runpy.run_module("tidewright", run_name="__main__", alter_sys=True)'
SH
chmod +x "$work/demo-python"

wait_for() { # what tries... (tenths of a second between tries)
  local what=$1 tries=$2; shift 2
  for _ in $(seq "$tries"); do "$@" && return 0; sleep 0.1; done
  echo "idle: $what did not happen" >&2
  exit 1
}
log_has() { grep -q "$1" "$work/kernel.log"; }
xdo() { xdotool "$@" >/dev/null; }
# Opens a page through the command palette: Ctrl+K, $1 steps down its actions, Enter.
palette_to() {
  xdo key --clearmodifiers ctrl+k
  sleep 0.6
  for _ in $(seq "$1"); do xdo key Down; sleep 0.1; done
  xdo key Return
}

shot() { [ -z "${IDLE_SHOTS:-}" ] || { mkdir -p "$IDLE_SHOTS"; import -window root "$IDLE_SHOTS/$1-$run.png"; }; }

bare_runs=() home_runs=() task_runs=() settings_runs=() console_runs=()
for run in $(seq "$runs"); do
  XDG_DATA_HOME="$work/bare" XDG_CACHE_HOME="$work/bare/cache" "$bare" http://127.0.0.1:9/none >/dev/null 2>&1 &
  app_pid=$!
  sleep 8
  bare_runs+=("$(python3 "$work/idle.py" cpu "$app_pid" "$window_s")")
  kill -TERM "$app_pid" 2>/dev/null || true; wait "$app_pid" 2>/dev/null || true; app_pid=""
  sleep 0.5

  data="$work/data-$RANDOM"
  : >"$work/kernel.log"
  start=$(date +%s)
  XDG_DATA_HOME="$data" XDG_CACHE_HOME="$data/cache" XDG_CONFIG_HOME="$data/config" \
    TIDEWRIGHT_DEMO_LOG="$work/kernel.log" TIDEWRIGHT_DEMO_FAST=1 TIDEWRIGHT_PYTHON="$work/demo-python" PYTHONDONTWRITEBYTECODE=1 \
    "$shell_bin" >/dev/null 2>&1 &
  app_pid=$!
  kernel=$(python3 "$work/idle.py" kernel "$app_pid") || { echo "idle: the shell started no kernel" >&2; exit 1; }
  code=$(tr '\0' '\n' <"/proc/$kernel/environ" | sed -n 's/^TIDEWRIGHT_PAIRING_CODE=//p')
  wait_for "pairing of the page" 600 log_has "rpc session/list ok"
  win=""
  find_window() { win=$(xdotool search --onlyvisible --pid "$app_pid" --name '^Tidewright$' 2>/dev/null | head -n 1); [ -n "$win" ]; }
  wait_for "the window" 300 find_window
  # The page's entrances are over well within 10 s of launch.
  sleep $(( 10 - ($(date +%s) - start) > 2 ? 10 - ($(date +%s) - start) : 2 ))
  home_runs+=("$(python3 "$work/idle.py" cpu "$app_pid" "$window_s")")
  shot home

  # One task typed into the home composer (its place in the 1280x800 window).
  xdo windowactivate --sync "$win"
  xdo mousemove --window "$win" 650 328
  xdo click 1
  sleep 0.3
  xdo type --delay 40 hello
  xdo key Return
  python3 "$work/idle.py" turn-done "$code" || { echo "idle: the task typed into the home page got no answer" >&2; exit 1; }
  sleep 4
  task_runs+=("$(python3 "$work/idle.py" cpu "$app_pid" "$window_s")")
  shot task

  if [ "$all" = 1 ]; then
    palette_to 6 # 设置
    sleep 4
    settings_runs+=("$(python3 "$work/idle.py" cpu "$app_pid" "$window_s")")
    shot settings
    palette_to 1 # 控制中心
    sleep 4
    console_runs+=("$(python3 "$work/idle.py" cpu "$app_pid" "$window_s")")
    shot console
  fi
  kill -TERM "$app_pid" 2>/dev/null || true; wait "$app_pid" 2>/dev/null || true; app_pid=""
  sleep 0.5
done

median() { printf '%s\n' "$@" | sort -n | awk '{ a[NR] = $1 } END { printf "%.3f", (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2 }'; }
spread() { printf '%s\n' "$@" | sort -n | awk 'NR == 1 { lo = $1 } { hi = $1 } END { printf "%.3f-%.3f", lo, hi }'; }
b=$(median "${bare_runs[@]}")
printf 'idle: %-28s %.3f cores (median of %s, spread %s)\n' "bare webview" "$b" "$runs" "$(spread "${bare_runs[@]}")"
report() { # name target runs...
  local name=$1 target=$2; shift 2
  local m; m=$(median "$@")
  printf 'idle: %-28s %.3f cores (median of %s, spread %s) = %s x bare (target <= %s cores)\n' \
    "$name" "$m" "$#" "$(spread "$@")" "$(awk -v m="$m" -v b="$b" 'BEGIN { printf (b > 0 ? "%.0f" : "n/a"), (b > 0 ? m / b : 0) }')" "$target"
}
report "shell, home page" 0.5 "${home_runs[@]}"
report "shell, task page after a turn" 0.05 "${task_runs[@]}"
if [ "$all" = 1 ]; then
  report "shell, settings" 0.05 "${settings_runs[@]}"
  report "shell, console" 0.05 "${console_runs[@]}"
fi
