# Sourced by the window benchmarks: Xvfb on a free display number with openbox
# managing its windows, and a scratch directory that goes at exit with them.

# Makes $work; at exit, ends the processes whose ids the caller passes to
# end_bench (in its trap, so their values at exit count), then the display.
xvfb_pid="" openbox_pid=""
work=$(mktemp -d /tmp/tidewright-bench-XXXXXX)
end_bench() {
  for pid in "$@" $openbox_pid $xvfb_pid; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}

start_display() {
  local n=99
  while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
  export DISPLAY=":$n"
  unset WAYLAND_DISPLAY
  Xvfb "$DISPLAY" -screen 0 1600x1000x24 -nolisten tcp -noreset >/dev/null 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 100); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done
  openbox >/dev/null 2>&1 &
  openbox_pid=$!
}

# The bare WebKitGTK window that the window benchmarks measure against.
build_bare_webview() {
  g++ -std=c++17 -O2 bench/bare_webview.cpp -o "$1" $(pkg-config --cflags --libs webkit2gtk-4.1 gtk+-3.0)
}

# The start-up benchmark's breakdown: the front end's own timings in a WebKitGTK window.
build_page_probe() {
  g++ -std=c++20 -O2 bench/page_probe.cpp -o "$1" $(pkg-config --cflags --libs webkit2gtk-4.1 gtk+-3.0)
}

# The window benchmarks listen on, or start a kernel at, the kernel's port:
# $1 (the benchmark's name) refuses to run while something holds it.
require_kernel_port_free() {
  if (exec 3<>/dev/tcp/127.0.0.1/47820) 2>/dev/null; then
    echo "$1: port 47820 is busy (a kernel is running); stop it first" >&2
    exit 1
  fi
}
