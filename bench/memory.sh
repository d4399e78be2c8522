#!/usr/bin/env bash
# Memory after start: the shell's process tree (the kernel's tree left out)
# against the bare WebKitGTK window of the start-up benchmark, one after the
# other under one Xvfb in the same run. The shell starts the stand-in kernel
# and is measured once its page has paired and shows the home page, 8 s after
# launch; the bare window 8 s after launch. Resident (RSS) and proportional
# (PSS, /proc/<pid>/smaps_rollup) sizes are summed over the tree, and the web
# process is given apart. Prints the medians and the shell/bare ratios.
# Usage: bench/memory.sh [runs]
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-3}
settle_s=8
shell_bin=${TIDEWRIGHT_SHELL_BINARY:-shell/build/src/tidewright}
[ -x "$shell_bin" ] || { echo "memory: $shell_bin is missing; build the shell first (make shell)" >&2; exit 1; }

. bench/display.sh
app_pid=""
trap 'end_bench $app_pid' EXIT
bare="$work/bare_webview"
build_bare_webview "$bare"

require_kernel_port_free memory
start_display

# Sums RSS and PSS (kB) over a process and its descendants, leaving out the
# kernel's tree; prints "rss pss web_rss web_pss".
cat >"$work/measure.py" <<'PY'
import os, sys
root = int(sys.argv[1])
def stat(pid):
    try:
        text = open(f"/proc/{pid}/stat").read()
    except OSError:
        return None
    state, ppid = text[text.rindex(")") + 2:].split()[:2]
    return state, int(ppid)
def cmdline(pid):
    try:
        return open(f"/proc/{pid}/cmdline", "rb").read().split(b"\0")
    except OSError:
        return []
def is_kernel(pid):
    args = cmdline(pid)
    return b"-m" in args and b"tidewright" in args
children = {}
for d in os.listdir("/proc"):
    if d.isdigit() and (s := stat(int(d))) and s[0] not in "ZX":
        children.setdefault(s[1], []).append(int(d))
tree, todo = [], [root]
while todo:
    pid = todo.pop()
    if is_kernel(pid):
        continue
    tree.append(pid)
    todo.extend(children.get(pid, []))
def rollup(pid):
    sizes = {}
    try:
        for line in open(f"/proc/{pid}/smaps_rollup"):
            parts = line.split()
            if parts[0] in ("Rss:", "Pss:"):
                sizes[parts[0]] = int(parts[1])
    except OSError:
        pass
    return sizes.get("Rss:", 0), sizes.get("Pss:", 0)
total = [0, 0, 0, 0]
for pid in tree:
    rss, pss = rollup(pid)
    web = any(a.endswith(b"WebKitWebProcess") for a in cmdline(pid)[:1])
    total[0] += rss; total[1] += pss
    if web:
        total[2] += rss; total[3] += pss
print(*total)
PY

# One launch: the figures of its tree once it has settled, then the process is ended.
measure() {
  local kind=$1; shift
  local log="$work/kernel.log" data="$work/data-$RANDOM" start
  : >"$log"
  start=$(date +%s%N)
  XDG_DATA_HOME="$data" XDG_CACHE_HOME="$data/cache" XDG_CONFIG_HOME="$data/config" \
    TIDEWRIGHT_DEMO_LOG="$log" PYTHONDONTWRITEBYTECODE=1 "$@" >/dev/null 2>&1 &
  app_pid=$!
  if [ "$kind" = shell ]; then
    local paired=0
    for _ in $(seq 600); do
      grep -q "pair ok" "$log" && grep -q "rpc session/list ok" "$log" && { paired=1; break; }
      sleep 0.1
    done
    [ "$paired" = 1 ] || { echo "memory: the shell's page did not pair with the stand-in kernel" >&2; exit 1; }
  fi
  # Until settle_s after launch, and the page's entrances (about a second) done.
  local left=$(( settle_s * 1000 - ($(date +%s%N) - start) / 1000000 ))
  [ "$left" -lt 2000 ] && left=2000
  sleep "$(awk -v ms="$left" 'BEGIN { print ms / 1000 }')"
  python3 "$work/measure.py" "$app_pid"
  kill -TERM "$app_pid" 2>/dev/null || true
  wait "$app_pid" 2>/dev/null || true
  app_pid=""
  sleep 0.5 # the web and network processes end after their parent
}

shell_runs=() bare_runs=()
for _ in $(seq "$runs"); do
  bare_runs+=("$(measure bare "$bare" http://127.0.0.1:9/none)")
  shell_runs+=("$(measure shell "$shell_bin")")
done

# Column k's median over the runs, in MB.
median() {
  local k=$1; shift
  printf '%s\n' "$@" | awk -v k="$k" '{ print $k }' | sort -n |
    awk '{ a[NR] = $1 } END { printf "%.0f", ((NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2) / 1024 }'
}
report() {
  local name=$1; shift
  local rss pss wrss wpss
  rss=$(median 1 "$@") pss=$(median 2 "$@") wrss=$(median 3 "$@") wpss=$(median 4 "$@")
  awk -v n="$name" -v r="$rss" -v p="$pss" -v wr="$wrss" -v wp="$wpss" 'BEGIN {
    printf "memory: %-30s RSS %4d MB, PSS %4d MB; web process RSS %4d MB, PSS %4d MB (%.0f%% of the PSS)\n",
      n, r, p, wr, wp, 100 * wp / p }'
  echo "$rss $pss $wrss $wpss"
}
echo "memory: runs (kB: RSS PSS web-RSS web-PSS): bare ${bare_runs[*]/%/;} shell ${shell_runs[*]/%/;}"
b=$(report "bare webview" "${bare_runs[@]}")
s=$(report "shell (kernel left out)" "${shell_runs[@]}")
head -n 1 <<<"$b"
head -n 1 <<<"$s"
read -r br bp bwr bwp < <(tail -n 1 <<<"$b")
read -r sr sp swr swp < <(tail -n 1 <<<"$s")
awk -v sr="$sr" -v sp="$sp" -v swr="$swr" -v swp="$swp" -v br="$br" -v bp="$bp" -v bwr="$bwr" -v bwp="$bwp" 'BEGIN {
  printf "memory: shell / bare webview = RSS %.2fx, PSS %.2fx; web process RSS %.2fx, PSS %.2fx (target <= 1.2x)\n",
    sr / br, sp / bp, swr / bwr, swp / bwp }'
