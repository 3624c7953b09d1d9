#!/usr/bin/env bash
# Installs what is missing, builds Talvoris in Release mode and starts it
# together with the bundled device simulator on 127.0.0.1, so the program
# shows a live device without hardware. Settings of this demo live in
# build/demo-config; your own settings (~/.config/Veltrona) are not touched.
#
#   bash scripts/run.sh            # demo with the simulator
#   TALVORIS_NO_SIMULATOR=1 bash scripts/run.sh   # your own settings, real device
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DTALVORIS_BUILD_TESTS=OFF -DTALVORIS_BUILD_BENCH=OFF \
  -DTALVORIS_BUILD_TOOLS=ON >/dev/null
cmake --build build -j"$(nproc)"

launch() {
  if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    echo "No display found: running under xvfb-run (the window is not visible)."
    xvfb-run -a "$@"
  else
    "$@"
  fi
}

if [ "${TALVORIS_NO_SIMULATOR:-0}" = 1 ]; then
  launch ./build/src/talvoris
  exit 0
fi

PORT="${TALVORIS_DEMO_PORT:-18080}"
DEMO_HOME="$PWD/build/demo-config"
mkdir -p "$DEMO_HOME/Veltrona"
if [ ! -f "$DEMO_HOME/Veltrona/Marlo.ini" ]; then
  printf '[Settings]\nhostIP=127.0.0.1:%s\n' "$PORT" >"$DEMO_HOME/Veltrona/Marlo.ini"
fi

./build/tools/devicesim/talvoris-devicesim --port "$PORT" &
SIM_PID=$!
trap 'kill "$SIM_PID" 2>/dev/null || true' EXIT
DEMO_STATE="$PWD/build/demo-state"
echo "Device simulator on 127.0.0.1:$PORT (pid $SIM_PID); settings in $DEMO_HOME/Veltrona/Marlo.ini;" \
  "journal in $DEMO_STATE/Veltrona/talvoris.log"

XDG_CONFIG_HOME="$DEMO_HOME" XDG_STATE_HOME="$DEMO_STATE" launch ./build/src/talvoris
