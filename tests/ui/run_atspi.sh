#!/usr/bin/env bash
# Starts the program on the X display and session bus of the test (ctest runs
# this under dbus-run-session and xvfb-run), with the accessibility bridge on,
# and has atspi_tree.py read what a screen reader sees of its window.
#
#   run_atspi.sh PROGRAM
set -euo pipefail
program="$1"
here="$(cd "$(dirname "$0")" && pwd)"
work="$(mktemp -d)"
pid=""
cleanup() {
  if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

# A settings folder of its own: no device is stored, so nothing is polled.
XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 \
  QT_ACCESSIBILITY=1 "$program" >"$work/program.log" 2>&1 &
pid=$!
status=0
/usr/bin/python3 "$here/atspi_tree.py" 60 || status=$?
if [ "$status" -ne 0 ]; then
  echo "--- the program said:"
  cat "$work/program.log"
fi
exit "$status"
