#!/usr/bin/env bash
# Renders the main window, connected to the device simulator, under Xvfb and
# saves it as docs/mainwindow.png.
#   scripts/screenshot.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD="$(cd "${1:-build}" && pwd)"
OUT="$PWD/docs"
mkdir -p "$OUT"

if [ "${SCREENSHOT_INNER:-0}" != 1 ]; then
  SCREENSHOT_INNER=1 exec xvfb-run -a -s "-screen 0 1024x768x24" bash "$0" "$BUILD"
fi

HOME_DIR="$(mktemp -d)"
PORT=18393
mkdir -p "$HOME_DIR/Veltrona"
printf '[Settings]\nhostIP=127.0.0.1:%s\n' "$PORT" >"$HOME_DIR/Veltrona/Marlo.ini"
"$BUILD/tools/devicesim/talvoris-devicesim" --port "$PORT" --current 3 >/dev/null 2>&1 &
SIM=$!
XDG_CONFIG_HOME="$HOME_DIR" "$BUILD/src/app/talvoris" >/dev/null 2>&1 &
APP=$!
trap 'kill $APP $SIM 2>/dev/null || true; rm -rf "$HOME_DIR"' EXIT

# The catalogue loads one second after start and the output mode two seconds after.
sleep 4
# Grab the screen and cut out the window where the X server has placed it.
read -r X Y W H < <(xwininfo -name Talvoris | awk '
  /Absolute upper-left X/ {x=$NF} /Absolute upper-left Y/ {y=$NF}
  /Width:/ {w=$NF} /Height:/ {h=$NF} END {print x, y, w, h}')
import -window root -crop "${W}x${H}+${X}+${Y}" +repage "$OUT/mainwindow.png"
echo "saved $OUT/mainwindow.png"
