#!/usr/bin/env bash
# Renders the program's three windows under Xvfb and saves them in docs/:
#   docs/mainwindow.png       the main window, connected to the device simulator
#   docs/schedule-editor.png  the schedule editor with a filled week timetable
#   docs/discovery.png        the discovery dialog listing three answers
#
# The discovery dialog needs a real broadcast. It runs inside network
# namespaces that this script creates and always removes again: the program
# in one, three simulated devices in three others, joined by a bridge inside
# the program's namespace. The broadcast never leaves them. Creating them
# needs root and iproute2; without them the other two pictures are still made
# and the script ends with status 1.
#
# The buttons it clicks are found by their accessible names over AT-SPI
# (scripts/locate_button.py; python3-gi and gir1.2-atspi-2.0), not by where
# they were once placed.
#
#   scripts/screenshot.sh [BUILD_DIR]      (BUILD_DIR default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD="$(cd "${1:-build}" && pwd)"
OUT="$PWD/docs"
mkdir -p "$OUT"

if [ "${SCREENSHOT_INNER:-0}" != 1 ]; then
  SCREENSHOT_INNER=1 exec xvfb-run -a -s "-screen 0 1024x768x24" bash "$0" "$BUILD"
fi

APP_BIN="$BUILD/src/talvoris"
SIM_BIN="$BUILD/tools/devicesim/talvoris-devicesim"
# The pictures need the device simulator, which only some builds make.
if [ ! -x "$APP_BIN" ] || [ ! -x "$SIM_BIN" ]; then
  echo "$BUILD has no talvoris or no talvoris-devicesim: build with -DTALVORIS_BUILD_TOOLS=ON" \
    "(scripts/run.sh does)" >&2
  exit 1
fi
WORK="$(mktemp -d)"
PIDS=()
NAMESPACES=()
NS_SUFFIX=$$

BUS_PID=""

cleanup() {
  for pid in "${PIDS[@]}"; do
    kill "$pid" 2>/dev/null || true
  done
  for pid in "${PIDS[@]}"; do
    wait "$pid" 2>/dev/null || true
  done
  for ns in "${NAMESPACES[@]}"; do
    ip netns del "$ns" 2>/dev/null || true
  done
  if [ -n "$BUS_PID" ]; then kill "$BUS_PID" 2>/dev/null || true; fi
  rm -rf "$WORK"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# Stays off the user's session bus and runtime folder. The buttons are found
# by their accessible names over AT-SPI (scripts/locate_button.py), which needs a
# session bus: a private one, on a socket file that the program reaches from
# inside a network namespace as well.
export XDG_RUNTIME_DIR="$WORK/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"
bus_info=$(dbus-daemon --session --fork --nopidfile --print-address=1 --print-pid=1 \
  --address="unix:path=$WORK/bus")
DBUS_SESSION_BUS_ADDRESS=$(echo "$bus_info" | sed -n 1p)
BUS_PID=$(echo "$bus_info" | sed -n 2p)
export DBUS_SESSION_BUS_ADDRESS
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1

# Waits until a visible window with exactly this title exists; prints its id.
wait_window() {
  local id=""
  for _ in $(seq 100); do
    id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n 1 || true)
    [ -n "$id" ] && break
    sleep 0.1
  done
  if [ -z "$id" ]; then
    echo "no window \"$1\" appeared" >&2
    return 1
  fi
  echo "$id"
}

# Clicks the main window's button with this accessible name (its text), found
# wherever the window's layout puts it.
press() {
  local where
  wait_window Talvoris >/dev/null
  where=$(/usr/bin/python3 scripts/locate_button.py "$1" 20)
  # shellcheck disable=SC2086 # "X Y"
  xdotool mousemove $where click 1
}

# Grabs the screen and cuts out the window where the X server has placed it.
grab() {
  local id
  id=$(wait_window "$1")
  # The pointer off every window, so no button shows its hover colour.
  xdotool mousemove 1023 767
  sleep 0.3
  read -r X Y W H < <(xwininfo -id "$id" | awk '
    /Absolute upper-left X/ {x=$NF} /Absolute upper-left Y/ {y=$NF}
    /Width:/ {w=$NF} /Height:/ {h=$NF} END {print x, y, w, h}')
  import -window root -crop "${W}x${H}+${X}+${Y}" +repage "$OUT/$2"
  echo "saved $OUT/$2"
}

# --- the main window and the schedule editor, against the simulator ----------
HOME_DIR="$WORK/main"
PORT=18393
mkdir -p "$HOME_DIR/Veltrona"
printf '[Settings]\nhostIP=127.0.0.1:%s\n' "$PORT" >"$HOME_DIR/Veltrona/Marlo.ini"

# A plausible timetable for the first hours of the day, the part the editor
# shows first. The editor opens today's file, which on a weekend is that day's
# own: all three get the same timetable.
timetable() {
  # slot preset mono; every other slot: -1 | -1
  local entries=" 0:35:1 1:35:-1 4:2:-1 6:-1:0 8:32:0 10:-1:1 12:7:-1 13:2:-1 16:4:0 20:36:1 22:-1:0 24:7:-1 25:0:0 28:1:-1"
  printf 'SCH.01\r\n0000000000\r\n'
  for slot in $(seq 0 95); do
    local preset=-1 mono=-1 entry
    for entry in $entries; do
      if [ "${entry%%:*}" = "$slot" ]; then
        entry=${entry#*:}
        preset=${entry%%:*}
        mono=${entry#*:}
      fi
    done
    printf '%d | %d\r\n' "$preset" "$mono"
  done
}
for file in Week.sch Saturday.sch Sunday.sch; do
  timetable >"$HOME_DIR/Veltrona/$file"
done

"$SIM_BIN" --port "$PORT" --current 3 \
  --name 32="Night drive" --name 35="Late talk" --name 36="Morning show" \
  >"$WORK/sim.log" 2>&1 &
SIM_PID=$!
PIDS+=("$SIM_PID")
XDG_CONFIG_HOME="$HOME_DIR" XDG_STATE_HOME="$HOME_DIR/state" "$APP_BIN" >"$WORK/main.log" 2>&1 &
APP_PID=$!
PIDS+=("$APP_PID")

# The catalogue loads one second after start and the output mode two seconds after.
sleep 4
grab Talvoris mainwindow.png

press Schedule
wait_window "Schedule editor" >/dev/null
# One second later the editor loads the presets and shows today's file.
sleep 2.5
grab "Schedule editor" schedule-editor.png
# One main window at a time, so the button pressed below is the right one's.
kill "$APP_PID" "$SIM_PID"
wait "$APP_PID" "$SIM_PID" 2>/dev/null || true

# --- the discovery dialog, inside network namespaces -------------------------
namespaces_possible() {
  [ "$(id -u)" -eq 0 ] && command -v ip >/dev/null
}

if ! namespaces_possible; then
  echo "SKIPPED discovery.png: network namespaces need root and iproute2 (Debian package iproute2)"
  exit 1
fi

# Namespaces left behind by a run that was killed outright go first.
for stale in $(ip netns list 2>/dev/null | awk '{print $1}' |
  grep -E '^talvoris-shot-(prog|dev[0-9])-[0-9]+$' || true); do
  if ! kill -0 "${stale##*-}" 2>/dev/null; then
    for pid in $(ip netns pids "$stale" 2>/dev/null); do
      kill "$pid" 2>/dev/null || true
    done
    ip netns del "$stale" 2>/dev/null || true
  fi
done

NS_PROG="talvoris-shot-prog-$NS_SUFFIX"
ip netns add "$NS_PROG"
NAMESPACES+=("$NS_PROG")
# The program's side: a bridge with the program's address and the only route.
ip -n "$NS_PROG" link set lo up
ip -n "$NS_PROG" link add br0 type bridge
ip -n "$NS_PROG" addr add 10.203.1.1/24 dev br0
ip -n "$NS_PROG" link set br0 up
ip -n "$NS_PROG" route add default dev br0

DEVICES=(
  "FM-PROC-STUDIO-A|00-04-A3-1F-22-01|Studio A, 2.14"
  "FM-PROC-STUDIO-B|00-04-A3-1F-22-02|Studio B, 2.14"
  "MCHPBOARD|00-04-A3-3C-90-17|"
)
for i in "${!DEVICES[@]}"; do
  n=$((i + 1))
  ns="talvoris-shot-dev$n-$NS_SUFFIX"
  ip netns add "$ns"
  NAMESPACES+=("$ns")
  # Both ends are created inside the namespaces: the host never sees them.
  ip -n "$NS_PROG" link add "veth$n" type veth peer name eth0 netns "$ns"
  ip -n "$NS_PROG" link set "veth$n" master br0 up
  ip -n "$ns" link set lo up
  ip -n "$ns" addr add "10.203.1.$((n + 1))/24" dev eth0
  ip -n "$ns" link set eth0 up
  ip -n "$ns" route add default dev eth0
  IFS='|' read -r host mac extra <<<"${DEVICES[$i]}"
  extra_args=()
  [ -n "$extra" ] && extra_args=(--extra "$extra")
  ip netns exec "$ns" "$SIM_BIN" --port 0 --discovery 0.0.0.0 \
    --host-name "$host" --mac "$mac" "${extra_args[@]}" >"$WORK/device$n.log" 2>&1 &
  PIDS+=("$!")
done
sleep 0.5

# The program reaches the X server through its socket file, which a network
# namespace does not hide.
DISCOVERY_HOME="$WORK/discovery"
mkdir -p "$DISCOVERY_HOME"
ip netns exec "$NS_PROG" env XDG_CONFIG_HOME="$DISCOVERY_HOME" XDG_STATE_HOME="$DISCOVERY_HOME/state" "$APP_BIN" \
  >"$WORK/discovery.log" 2>&1 &
PIDS+=("$!")

press "Discovery..."
wait_window Discovery >/dev/null
# The dialog discovers by itself one second after it opens and lists the
# answers as they come; it listens for one second.
sleep 3
grab Discovery discovery.png
