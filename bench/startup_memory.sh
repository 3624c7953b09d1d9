#!/usr/bin/env bash
# Start-up time (process start to main window mapped) and resident memory
# after an idle period, Talvoris side by side with a minimal Qt Widgets
# window built in the same tree. Runs the pair in turn RUNS times under one
# Xvfb server and prints medians and the ratios.
#
#   bench/startup_memory.sh BUILD_DIR [RUNS] [IDLE_SECONDS] [--with-device]
#
# --with-device starts the device simulator on 127.0.0.1 and points
# Talvoris's settings at it, so the idle period is spent polling a device.
set -euo pipefail
BUILD="${1:?build directory}"
RUNS="${2:-5}"
IDLE="${3:-5}"
WITH_DEVICE="${4:-}"
BUILD="$(cd "$BUILD" && pwd)"
WATCH="$BUILD/bench/bench_startwatch"
APP="$BUILD/src/talvoris"
FLOOR="$BUILD/bench/bench_minimal_window"

inner() {
  local home sim_pid="" port=18391
  home="$(mktemp -d)"
  mkdir -p "$home/Veltrona"
  if [ "$WITH_DEVICE" = "--with-device" ]; then
    "$BUILD/tools/devicesim/talvoris-devicesim" --port "$port" >/dev/null 2>&1 &
    sim_pid=$!
    printf '[Settings]\nhostIP=127.0.0.1:%s\n' "$port" >"$home/Veltrona/Marlo.ini"
    sleep 0.5
  fi
  for i in $(seq "$RUNS"); do
    echo "talvoris $(XDG_CONFIG_HOME="$home" XDG_STATE_HOME="$home/state" "$WATCH" "$IDLE" "$APP")"
    echo "floor $(XDG_CONFIG_HOME="$home" XDG_STATE_HOME="$home/state" "$WATCH" "$IDLE" "$FLOOR")"
  done
  [ -n "$sim_pid" ] && kill "$sim_pid"
  rm -rf "$home"
}
if [ "${STARTUP_BENCH_INNER:-0}" = 1 ]; then
  inner
  exit 0
fi

# Under a session bus of its own, as on any desktop: without one, Qt's bus
# library has dbus-launch start a bus for the X display on the program's first
# call (some 35 ms of the start-up measured, a cost no desktop session pays).
STARTUP_BENCH_INNER=1 dbus-run-session -- xvfb-run -a -s "-screen 0 1024x768x24" bash "$0" "$@" 2>/dev/null | awk '
  { split($2, a, "="); split($3, b, "="); t[$1] = t[$1] " " a[2]; m[$1] = m[$1] " " b[2] }
  function median(s,   n, v, i, j, x) {
    n = split(s, v, " ");
    for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (v[j] + 0 < v[i] + 0) { x = v[i]; v[i] = v[j]; v[j] = x }
    return (n % 2) ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
  }
  END {
    ts = median(t["talvoris"]); tf = median(t["floor"]); ms = median(m["talvoris"]); mf = median(m["floor"]);
    printf "%-28s %12s %12s %8s\n", "figure (median)", "Talvoris", "Qt floor", "ratio";
    printf "%-28s %12.1f %12.1f %8.2f\n", "start to window shown, ms", ts, tf, ts / tf;
    printf "%-28s %12d %12d %8.2f\n", "resident memory, KiB", ms, mf, ms / mf;
    printf "runs: %s  talvoris ms:%s  floor ms:%s\n", ENVIRON["RUNS"], t["talvoris"], t["floor"];
  }'
