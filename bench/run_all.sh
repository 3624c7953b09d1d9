#!/usr/bin/env bash
# Builds the benchmarks (Release) and runs them all, printing each one's
# figures. Everything talks to 127.0.0.1 only. Takes about thirty-five minutes.
#
#   bash bench/run_all.sh [RUNS]      # RUNS of the start-up/memory pair, default 3
set -euo pipefail
cd "$(dirname "$0")/.."
RUNS="${1:-3}"
bash scripts/deps.sh
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DTALVORIS_BUILD_TESTS=OFF \
  -DTALVORIS_BUILD_BENCH=ON >/dev/null
cmake --build build-bench -j"$(nproc)"
B=build-bench

echo "== Start-up to window shown, and resident memory after 5 s idle (no device)"
bash bench/startup_memory.sh "$B" "$RUNS" 5
echo
echo "== Start-up to window shown, and resident memory after 60 s following the device simulator"
bash bench/startup_memory.sh "$B" "$RUNS" 60 --with-device
echo
echo "== Status tick CPU and command latency (in-process simulator, loopback)"
QT_QPA_PLATFORM=offscreen "$B/bench/bench_device_control" 1000 500
echo
echo "== Schedule runner: one simulated week of ticks (604,800) against the simulator"
QT_QPA_PLATFORM=offscreen "$B/bench/bench_schedule_week"
echo
echo "== Schedule runner: quarter hour to preset command at the simulator (shifted clock)"
QT_QPA_PLATFORM=offscreen "$B/bench/bench_schedule_timing" 30
echo
echo "== Days of a device lost every ten minutes that the journal's four files hold"
"$B/bench/bench_journal_season" 10 60 1000
echo
echo "== Start to the Control interface answering: the service and the window program"
bash bench/service_startup.sh "$B" 7
echo
echo "== Bus property reads, --status and the time to end while the device is healthy, silent, slow or huge"
bash bench/request_latency.sh "$B" 30 10
echo
echo "== CPU while following a device for 60 s, and with the device away"
bash bench/idle_cpu.sh "$B" 60
echo
echo "== The service (no window, no display) beside the window program: memory and CPU after 60 s following a device"
bash bench/service_memory.sh "$B" 5 60 --alone
echo
echo "== HttpClient on a worker thread against QNetworkAccessManager, against a healthy or faulty device"
bash bench/http_client_choice.sh "$B" 200
echo
echo "== Soak under faults: the program under Xvfb for 10 minutes against the simulator, a fast clock"
"$B/bench/bench_soak" 10 || true
echo
echo "== A simulated year of what should be on air (exits 1 while any count is above zero)"
"$B/bench/onair_year" --variant 1 || true
"$B/bench/onair_year" --scenario all || true
