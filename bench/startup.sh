#!/usr/bin/env bash
# Start-up to an interactive page: the shell (asset table, bridge, full front
# end) against a bare WebKitGTK window loading a one-line page through a custom
# scheme, both under one Xvfb in the same run. "Interactive" is the first
# request the page's script sends to 127.0.0.1:47820, where a recorder listens
# in place of the kernel (the shell is told not to start one). Prints the
# median times and their ratio, then where the page's own time goes: the same
# front end (TIDEWRIGHT_WEB_DIST, default desktop/dist) loaded in a WebKitGTK
# window through a custom scheme, its DOMContentLoaded, first contentful paint
# and first request to the kernel's address as its Performance API reports
# them (ms from the start of navigation).
# With TIDEWRIGHT_BASELINE_SHELL (and TIDEWRIGHT_BASELINE_DIST for its
# breakdown) a second build, such as the one before a change, is measured in
# the same runs, launch by launch beside the first.
# Usage: bench/startup.sh [runs]
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-5}
shell_bin=${TIDEWRIGHT_SHELL_BINARY:-shell/build/src/tidewright}
[ -x "$shell_bin" ] || { echo "startup: $shell_bin is missing; build the shell first (make shell)" >&2; exit 1; }
web_dist=${TIDEWRIGHT_WEB_DIST:-desktop/dist}
[ -f "$web_dist/index.html" ] || { echo "startup: $web_dist/index.html is missing; build the front end first (npm run build)" >&2; exit 1; }
base_bin=${TIDEWRIGHT_BASELINE_SHELL:-}
base_dist=${TIDEWRIGHT_BASELINE_DIST:-}
[ -z "$base_bin" ] || [ -x "$base_bin" ] || { echo "startup: baseline shell $base_bin is missing" >&2; exit 1; }

. bench/display.sh
recorder_pid=""
trap 'end_bench $recorder_pid' EXIT
bare="$work/bare_webview"
build_bare_webview "$bare"
probe="$work/page_probe"
build_page_probe "$probe"

require_kernel_port_free startup

start_display

# Records the arrival time (ns) of the first request after each "arm".
python3 - "$work/hits" <<'PY' &
import http.server, sys, time
hits = sys.argv[1]
class H(http.server.BaseHTTPRequestHandler):
    def record(self):
        with open(hits, "a") as f:
            f.write("%d\n" % time.time_ns())
        self.send_response(204)
        self.send_header("Access-Control-Allow-Origin", self.headers.get("Origin") or "*")
        self.send_header("Access-Control-Allow-Headers", "*")
        self.send_header("Access-Control-Allow-Methods", "GET, POST, OPTIONS")
        self.end_headers()
    do_GET = do_POST = do_OPTIONS = record
    def log_message(self, *a):
        pass
http.server.ThreadingHTTPServer(("127.0.0.1", 47820), H).serve_forever()
PY
recorder_pid=$!
for _ in $(seq 100); do (exec 3<>/dev/tcp/127.0.0.1/47820) 2>/dev/null && break; sleep 0.05; done

# One launch: ms from spawn to the page's first request, then the process is ended.
measure() {
  : > "$work/hits"
  local start pid first
  start=$(date +%s%N)
  XDG_DATA_HOME="$work/data-$RANDOM" XDG_CACHE_HOME="$work/cache" TIDEWRIGHT_PYTHON="" "$@" >/dev/null 2>&1 &
  pid=$!
  for _ in $(seq 600); do [ -s "$work/hits" ] && break; sleep 0.01; done
  first=$(head -n 1 "$work/hits")
  kill -TERM "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  sleep 0.3
  [ -n "$first" ] || { echo "startup: no request from $1" >&2; exit 1; }
  echo $(( (first - start) / 1000000 ))
}

# One load of a build's front end in the probe window: "dcl fcp request" in ms.
breakdown() {
  : > "$work/hits"
  XDG_DATA_HOME="$work/data-$RANDOM" XDG_CACHE_HOME="$work/cache" "$probe" "$1" 10000 2>/dev/null | tail -n 1
  sleep 0.3
}

median() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2}'; }

# Medians of the three columns of the breakdowns given one per argument.
breakdown_line() {
  local label=$1; shift
  local dcl=() fcp=() req=() d f r
  for row in "$@"; do
    read -r d f r <<<"$row"
    dcl+=("$d") fcp+=("$f") req+=("$r")
  done
  printf 'startup: %s page (ms from navigation, medians): DOMContentLoaded %s · first contentful paint %s · first request %s\n' \
    "$label" "$(median "${dcl[@]}")" "$(median "${fcp[@]}")" "$(median "${req[@]}")"
}

measure "$bare" >/dev/null # warm the caches once for both
measure "$shell_bin" >/dev/null
[ -z "$base_bin" ] || measure "$base_bin" >/dev/null
shell_ms=() bare_ms=() base_ms=() rows=() base_rows=()
for _ in $(seq "$runs"); do
  bare_ms+=("$(measure "$bare")")
  shell_ms+=("$(measure "$shell_bin")")
  [ -z "$base_bin" ] || base_ms+=("$(measure "$base_bin")")
  rows+=("$(breakdown "$web_dist")")
  [ -z "$base_dist" ] || base_rows+=("$(breakdown "$base_dist")")
done
s=$(median "${shell_ms[@]}")
b=$(median "${bare_ms[@]}")
echo "startup: shell ${shell_ms[*]} ms; bare webview ${bare_ms[*]} ms"
awk -v s="$s" -v b="$b" 'BEGIN { printf "startup: shell %d ms / bare webview %d ms (medians) = %.2fx (target <= 1.3x)\n", s, b, s / b }'
breakdown_line "this" "${rows[@]}"
if [ -n "$base_bin" ]; then
  p=$(median "${base_ms[@]}")
  echo "startup: baseline shell ${base_ms[*]} ms"
  awk -v s="$p" -v b="$b" 'BEGIN { printf "startup: baseline shell %d ms / bare webview %d ms (medians) = %.2fx\n", s, b, s / b }'
fi
[ -z "$base_dist" ] || breakdown_line "baseline" "${base_rows[@]}"
