#!/usr/bin/env bash
# Resident memory and CPU of `talvoris --service` against the window program,
# side by side in one run: both follow a device simulator of their own on
# 127.0.0.1 for SECONDS, the window under Xvfb, the service with no display at
# all. Each has its own configuration, state and runtime folders and its own
# private session bus, so neither sees the other's bus name or lock. Repeated
# RUNS times, the order of the two starts alternating; prints medians.
#
#   bench/service_memory.sh BUILD_DIR [RUNS] [SECONDS] [--alone]
#
# --alone adds a third program beside the two: bench_station_alone, the bare
# station in an executable that links no Qt GUI or Widgets, on a simulator of
# its own: the floor the service's own program (talvoris-service) is held to.
#
# CPU is counted from 5 s after the start (once both have settled) to SECONDS,
# as a share of one core: utime+stime of /proc/PID/stat in clock ticks, and the
# run time of all threads from /proc/PID/task/*/schedstat (nanoseconds), which
# resolves the small figures better than ticks of 10 ms.
#
# SERVICE_BENCH_KEEP=DIR keeps /proc/PID/smaps_rollup and the resident memory
# per mapped file of both programs from the last run in DIR.
set -euo pipefail
BUILD="$(cd "${1:?build directory}" && pwd)"
RUNS="${2:-5}"
SECONDS_RUN="${3:-60}"
SIDES=(window service)
[ "${4:-}" = --alone ] && SIDES+=(alone)
if [ "${SERVICE_BENCH_INNER:-0}" != 1 ]; then
  SERVICE_BENCH_INNER=1 exec xvfb-run -a -s "-screen 0 1024x768x24" bash "$0" "$@"
fi

APP="$BUILD/src/talvoris"
SIM="$BUILD/tools/devicesim/talvoris-devicesim"
TICKS="$(getconf CLK_TCK)"
SETTLE=5
WORK="$(mktemp -d)"
PIDS=()
cleanup() {
  local p
  for p in "${PIDS[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT

cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
run_ns() { cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{ s += $1 } END { printf "%d", s }'; }
rss_kib() { awk '/^VmRSS:/ {print $2}' "/proc/$1/status"; }

# A private session bus for one program; prints "PID ADDRESS".
start_bus() { # home
  local out
  out="$(dbus-daemon --session --fork --nopidfile --print-address=1 --print-pid=1)"
  # First line the address, second the daemon's process id.
  echo "$(sed -n 2p <<<"$out") $(sed -n 1p <<<"$out")"
}

# Starts one side (window or service) in its own home; prints its process id.
start_side() { # kind port
  local kind="$1" port="$2" home="$WORK/$1-home" bus bus_pid address
  rm -rf "$home"
  mkdir -p "$home/config/Veltrona" "$home/state" "$home/runtime"
  chmod 700 "$home/runtime"
  printf '[Settings]\nhostIP=127.0.0.1:%s\n' "$port" >"$home/config/Veltrona/Marlo.ini"
  bus="$(start_bus)"
  bus_pid="${bus%% *}"
  address="${bus#* }"
  echo "$bus_pid" >"$WORK/$kind.bus"
  if [ "$kind" = alone ]; then
    env -u DISPLAY -u WAYLAND_DISPLAY -u XAUTHORITY \
      XDG_CONFIG_HOME="$home/config" XDG_STATE_HOME="$home/state" XDG_RUNTIME_DIR="$home/runtime" \
      DBUS_SESSION_BUS_ADDRESS="$address" "$BUILD/bench/bench_station_alone" >/dev/null 2>&1 &
  elif [ "$kind" = window ]; then
    XDG_CONFIG_HOME="$home/config" XDG_STATE_HOME="$home/state" XDG_RUNTIME_DIR="$home/runtime" \
      DBUS_SESSION_BUS_ADDRESS="$address" "$APP" >/dev/null 2>&1 &
  else
    env -u DISPLAY -u WAYLAND_DISPLAY -u XAUTHORITY \
      XDG_CONFIG_HOME="$home/config" XDG_STATE_HOME="$home/state" XDG_RUNTIME_DIR="$home/runtime" \
      DBUS_SESSION_BUS_ADDRESS="$address" "$APP" --service >/dev/null 2>&1 &
  fi
  echo $!
}

# Resident memory per mapped file (anonymous memory under its own names).
rss_by_mapping() { # pid
  awk '
    /^[0-9a-f]+-[0-9a-f]+ / { name = (NF >= 6) ? $6 : "[anonymous]" }
    /^Rss:/ { rss[name] += $2 }
    END { for (n in rss) if (rss[n] > 0) printf "%8d KiB  %s\n", rss[n], n }' "/proc/$1/smaps" | sort -rn
}

share() { # amount per-second-unit seconds
  awk -v t="$1" -v u="$2" -v s="$3" 'BEGIN { printf "%.3f", 100 * t / (u * s) }'
}

declare -A PORT=([window]=18396 [service]=18397 [alone]=18398)
for kind in "${SIDES[@]}"; do
  "$SIM" --port "${PORT[$kind]}" --log >"$WORK/$kind-requests.log" 2>/dev/null &
  PIDS+=($!)
done
sleep 0.5

MEASURE=$((SECONDS_RUN - SETTLE))
for run in $(seq "$RUNS"); do
  if [ $((run % 2)) = 1 ]; then
    order="${SIDES[*]}"
  else
    order="$(printf '%s\n' "${SIDES[@]}" | tac | tr '\n' ' ')"
  fi
  declare -A pid=()
  for kind in $order; do
    pid[$kind]="$(start_side "$kind" "${PORT[$kind]}")"
    PIDS+=("${pid[$kind]}" "$(cat "$WORK/$kind.bus")")
  done
  sleep "$SETTLE"
  declare -A t0=() n0=() l0=()
  for kind in "${SIDES[@]}"; do
    t0[$kind]="$(cpu_ticks "${pid[$kind]}")"
    n0[$kind]="$(run_ns "${pid[$kind]}")"
    l0[$kind]="$(wc -l <"$WORK/$kind-requests.log")"
  done
  sleep "$MEASURE"
  order="${order% }"
  line="run=$run order=${order// /-}"
  for kind in "${SIDES[@]}"; do
    p="${pid[$kind]}"
    if ! kill -0 "$p" 2>/dev/null; then
      echo "run $run: the $kind program ended early" >&2
      exit 1
    fi
    ticks=$(($(cpu_ticks "$p") - ${t0[$kind]}))
    ns=$(($(run_ns "$p") - ${n0[$kind]}))
    requests=$(($(wc -l <"$WORK/$kind-requests.log") - ${l0[$kind]}))
    line="$line $kind.rss=$(rss_kib "$p") $kind.cpu_ticks=$(share "$ticks" "$TICKS" "$MEASURE")"
    line="$line $kind.cpu_ns=$(share "$ns" 1000000000 "$MEASURE") $kind.requests=$requests"
  done
  echo "$line" | tee -a "$WORK/runs"
  if [ -n "${SERVICE_BENCH_KEEP:-}" ] && [ "$run" = "$RUNS" ]; then
    mkdir -p "$SERVICE_BENCH_KEEP"
    for kind in "${SIDES[@]}"; do
      cp "/proc/${pid[$kind]}/smaps_rollup" "$SERVICE_BENCH_KEEP/$kind.smaps_rollup"
      rss_by_mapping "${pid[$kind]}" >"$SERVICE_BENCH_KEEP/$kind.rss-by-mapping"
    done
  fi
  # Both gone (they end on SIGTERM) before the next run starts.
  for kind in "${SIDES[@]}"; do
    kill "${pid[$kind]}" 2>/dev/null || true
    for _ in $(seq 50); do kill -0 "${pid[$kind]}" 2>/dev/null || break; sleep 0.1; done
    kill "$(cat "$WORK/$kind.bus")" 2>/dev/null || true
  done
  sleep 1
done
awk -v measured="$MEASURE" -v runs="$RUNS" -v total="$SECONDS_RUN" '
  function median(s,   n, v, i, j, x) {
    n = split(s, v, " ");
    for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (v[j] + 0 < v[i] + 0) { x = v[i]; v[i] = v[j]; v[j] = x }
    return (n % 2) ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
  }
  { for (i = 3; i <= NF; i++) { split($i, kv, "="); f[kv[1]] = f[kv[1]] " " kv[2] } }
  END {
    wr = median(f["window.rss"]); sr = median(f["service.rss"]);
    wt = median(f["window.cpu_ticks"]); st = median(f["service.cpu_ticks"]);
    wn = median(f["window.cpu_ns"]); sn = median(f["service.cpu_ns"]);
    printf "\n%-44s %10s %10s %8s %s\n", "figure (median of " runs " runs)", "window", "service", "ratio", "goal";
    printf "%-44s %10d %10d %8.2f %s\n", "resident memory after " total " s, KiB", wr, sr, sr / wr, "<= 0.50";
    printf "%-44s %10.3f %10.3f %8s %s\n", "CPU, % of a core, " measured " s (ticks)", wt, st, (wt > 0 ? sprintf("%.2f", st / wt) : "-"), "<= 1";
    printf "%-44s %10.3f %10.3f %8s %s\n", "CPU, % of a core, " measured " s (run time)", wn, sn, (wn > 0 ? sprintf("%.2f", sn / wn) : "-"), "<= 1";
    printf "%-44s %10d %10d\n", "requests at its simulator in " measured " s", median(f["window.requests"]), median(f["service.requests"]);
    if ("alone.rss" in f) {
      ar = median(f["alone.rss"]);
      printf "%-44s %10s %10d %8.2f %s\n", "station alone (no Qt GUI linked): RSS, KiB", "", ar, ar / wr, "<= 0.50";
      printf "%-44s %10s %10.3f\n", "station alone: CPU, % of a core (run time)", "", median(f["alone.cpu_ns"]);
      printf "%-44s %10s %10d\n", "station alone: requests at its simulator", "", median(f["alone.requests"]);
    }
  }' "$WORK/runs"
