#!/usr/bin/env bash
# CPU use of the real program over a minute of following a device, and over a
# minute with the device away (connection refused): both under Xvfb, with the
# device on 127.0.0.1 only. Prints CPU as a share of one core and the number
# of requests (or connection attempts) in the minute.
#
#   bench/idle_cpu.sh BUILD_DIR [SECONDS]
set -euo pipefail
BUILD="$(cd "${1:?build directory}" && pwd)"
WINDOW="${2:-60}"
if [ "${IDLE_BENCH_INNER:-0}" != 1 ]; then
  IDLE_BENCH_INNER=1 exec xvfb-run -a -s "-screen 0 1024x768x24" bash "$0" "$@"
fi

APP="$BUILD/src/talvoris"
SIM="$BUILD/tools/devicesim/talvoris-devicesim"
TICKS="$(getconf CLK_TCK)"
WORK="$(mktemp -d)"
PIDS=()
trap 'kill "${PIDS[@]}" 2>/dev/null || true; rm -rf "$WORK"' EXIT

cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }

start_program() { # port
  local home="$WORK/home-$1"
  mkdir -p "$home/Veltrona"
  printf '[Settings]\nhostIP=127.0.0.1:%s\n' "$1" >"$home/Veltrona/Marlo.ini"
  XDG_CONFIG_HOME="$home" XDG_STATE_HOME="$home/state" "$APP" >/dev/null 2>&1 &
  echo $!
}

share() { # ticks
  awk -v t="$1" -v hz="$TICKS" -v s="$WINDOW" 'BEGIN { printf "%.2f", 100 * t / (hz * s) }'
}

# 1. Following a device that answers.
PORT=18394
"$SIM" --port "$PORT" --log >"$WORK/requests.log" 2>/dev/null &
PIDS+=($!)
sleep 0.5
APP_PID="$(start_program "$PORT")"
PIDS+=("$APP_PID")
sleep 5
before="$(cpu_ticks "$APP_PID")"
lines_before="$(wc -l <"$WORK/requests.log")"
sleep "$WINDOW"
after="$(cpu_ticks "$APP_PID")"
requests="$(tail -n +"$((lines_before + 1))" "$WORK/requests.log" | head -n 100000)"
status_n="$(grep -c 'Status_cfg.xml' <<<"$requests" || true)"
mode_n="$(grep -c 'STGen_cfg.xml' <<<"$requests" || true)"
printf 'polling a device:  cpu %s %% of one core over %s s; %s status and %s output-mode requests\n' \
  "$(share $((after - before)))" "$WINDOW" "$status_n" "$mode_n"
kill "$APP_PID"

# 2. The device away: nothing listens on the port, every connection is refused.
AWAY=18395
APP_PID="$(start_program "$AWAY")"
PIDS+=("$APP_PID")
sleep 5
before="$(cpu_ticks "$APP_PID")"
timeout "$WINDOW" strace -f -qq -e trace=connect -e signal=none -p "$APP_PID" -o "$WORK/connect.log" 2>/dev/null || true
after="$(cpu_ticks "$APP_PID")"
attempts="$(grep -c "sin_port=htons($AWAY)" "$WORK/connect.log" || true)"
printf 'device away:       cpu %s %% of one core over %s s; %s connection attempts (15 s rhythm: at most %s)\n' \
  "$(share $((after - before)))" "$WINDOW" "$attempts" "$(((WINDOW / 15 + 1) * 2))"
