#!/usr/bin/env bash
# Pictures of Talvoris on two real desktops, saved in docs/:
#   docs/desktop-x11-tray-tooltip.png    X11 (Xvfb, openbox, trayer): the tray icon's tooltip
#   docs/desktop-x11-tray-menu.png       the tray icon's menu
#   docs/desktop-x11-close-question.png  closing the window while schedule mode is on
#   docs/desktop-wayland-weston.png      Wayland (weston, headless): the window, with
#                                        "Always on top" disabled
# Each run talks only to the bundled device simulator on 127.0.0.1 and uses
# a private session bus and runtime folder.
#
# Needs (Debian): xvfb xdotool x11-utils imagemagick openbox trayer weston qt6-wayland
#
#   scripts/screenshot-desktop.sh [BUILD_DIR]    (BUILD_DIR default: build; it needs
#                                                 talvoris and talvoris-devicesim)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD="$(cd "${1:-build}" && pwd)"
OUT="$PWD/docs"
APP_BIN="$BUILD/src/talvoris"
SIM_BIN="$BUILD/tools/devicesim/talvoris-devicesim"
if [ ! -x "$APP_BIN" ] || [ ! -x "$SIM_BIN" ]; then
  echo "$BUILD has no talvoris or no talvoris-devicesim: build with -DTALVORIS_BUILD_TOOLS=ON" >&2
  exit 1
fi
for tool in xvfb-run xdotool xwininfo import openbox trayer weston weston-screenshooter \
  dbus-run-session; do
  command -v "$tool" >/dev/null || {
    echo "missing $tool (see the head of this script)" >&2
    exit 1
  }
done

if [ "${SCREENSHOT_INNER:-}" = x11 ]; then
  # --- X11: openbox and trayer on Xvfb, inside a private session bus --------
  WORK="$2"
  PIDS=()
  trap 'for p in "${PIDS[@]}"; do kill "$p" 2>/dev/null || true; done; wait 2>/dev/null || true' EXIT
  openbox >"$WORK/openbox.log" 2>&1 &
  PIDS+=($!)
  sleep 1
  trayer --edge bottom --align right --widthtype request --height 28 --SetDockType true \
    --SetPartialStrut true --transparent false --tint 0x303030 >"$WORK/trayer.log" 2>&1 &
  PIDS+=($!)
  sleep 1
  "$SIM_BIN" --port 18395 --current 35 --name 35="Late talk" >"$WORK/sim.log" 2>&1 &
  PIDS+=($!)
  XDG_CONFIG_HOME="$WORK/config" XDG_STATE_HOME="$WORK/state" "$APP_BIN" >"$WORK/app.log" 2>&1 &
  APP_PID=$!
  PIDS+=("$APP_PID")
  # The catalogue loads one second after start, the output mode a second later.
  sleep 4
  # The tray icon: the program's small window docked into trayer.
  icon=""
  for id in $(xdotool search --pid "$APP_PID" 2>/dev/null); do
    read -r w h < <(xwininfo -id "$id" | awk '/Width:/ {w=$NF} /Height:/ {h=$NF} END {print w, h}')
    if [ "$w" -le 40 ] && [ "$h" -le 40 ] && [ "$w" -gt 1 ]; then
      icon=$id
    fi
  done
  if [ -z "$icon" ]; then
    echo "no tray icon found" >&2
    exit 1
  fi
  read -r IX IY IW IH < <(xwininfo -id "$icon" | awk '
    /Absolute upper-left X/ {x=$NF} /Absolute upper-left Y/ {y=$NF}
    /Width:/ {w=$NF} /Height:/ {h=$NF} END {print x, y, w, h}')
  xdotool mousemove $((IX + IW / 2)) $((IY + IH / 2))
  sleep 2.5
  import -window root "$OUT/desktop-x11-tray-tooltip.png"
  echo "saved $OUT/desktop-x11-tray-tooltip.png"
  xdotool click 3
  sleep 1
  import -window root "$OUT/desktop-x11-tray-menu.png"
  echo "saved $OUT/desktop-x11-tray-menu.png"
  xdotool key Escape
  sleep 0.5
  # Closing the window as the operator does, with the window manager's Alt+F4.
  main=$(xdotool search --onlyvisible --name '^Talvoris$' | head -n 1)
  xdotool windowactivate --sync "$main" 2>/dev/null || true
  xdotool mousemove 700 100
  sleep 0.3
  xdotool key --window "$main" alt+F4
  sleep 1.5
  import -window root "$OUT/desktop-x11-close-question.png"
  echo "saved $OUT/desktop-x11-close-question.png"
  # Cancel keeps the program; Quit from the tray then ends it without a question.
  xdotool key Escape
  sleep 0.5
  kill -0 "$APP_PID"
  exit 0
fi

if [ "${SCREENSHOT_INNER:-}" = wayland ]; then
  # --- Wayland: weston's headless backend, inside a private session bus -----
  WORK="$2"
  PIDS=()
  trap 'for p in "${PIDS[@]}"; do kill "$p" 2>/dev/null || true; done; wait 2>/dev/null || true' EXIT
  export XDG_RUNTIME_DIR="$WORK/runtime-wayland"
  mkdir -m 700 "$XDG_RUNTIME_DIR"
  # --debug lets weston-screenshooter take the picture.
  weston --backend=headless-backend.so --socket=talvoris-shot --width=760 --height=420 \
    --use-pixman --debug --idle-time=0 >"$WORK/weston.log" 2>&1 &
  PIDS+=($!)
  export WAYLAND_DISPLAY=talvoris-shot
  for _ in $(seq 50); do
    [ -S "$XDG_RUNTIME_DIR/$WAYLAND_DISPLAY" ] && break
    sleep 0.1
  done
  sleep 1
  "$SIM_BIN" --port 18396 --current 35 --name 35="Late talk" >"$WORK/sim-wl.log" 2>&1 &
  PIDS+=($!)
  QT_QPA_PLATFORM=wayland XDG_CONFIG_HOME="$WORK/config-wl" XDG_STATE_HOME="$WORK/state" \
    "$APP_BIN" >"$WORK/app-wl.log" 2>&1 &
  PIDS+=($!)
  sleep 4
  (cd "$WORK" && weston-screenshooter)
  mv "$WORK"/wayland-screenshot-*.png "$OUT/desktop-wayland-weston.png"
  echo "saved $OUT/desktop-wayland-weston.png"
  exit 0
fi

WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
mkdir -p "$WORK/config/Veltrona" "$WORK/config-wl/Veltrona"
# Schedule mode on, so that closing the window asks first.
printf '[Settings]\nhostIP=127.0.0.1:18395\nworkMode=2\n' >"$WORK/config/Veltrona/Marlo.ini"
printf '[Settings]\nhostIP=127.0.0.1:18396\n' >"$WORK/config-wl/Veltrona/Marlo.ini"
export XDG_RUNTIME_DIR="$WORK/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"
SCREENSHOT_INNER=x11 dbus-run-session -- xvfb-run -a -s "-screen 0 760x420x24" \
  bash "$0" "$BUILD" "$WORK"
SCREENSHOT_INNER=wayland dbus-run-session -- bash "$0" "$BUILD" "$WORK"
