#!/usr/bin/env bash
# Builds the libFuzzer targets with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs each for the given number of seconds
# (default 60), two at a time. Inputs that crash land in fuzz-out/<target>/crashes/,
# the inputs the run keeps in fuzz-out/<target>/corpus/. Each run starts from the
# committed inputs: the seeds in fuzz/corpus/<target>/ and what earlier runs found
# in fuzz/found/<target>/, which the test suite replays. To add a run's finds to
# the latter, keeping only inputs that reach new code:
#   build-fuzz/fuzz/TARGET -merge=1 fuzz/found/TARGET fuzz-out/TARGET/corpus
# Inputs may be as large as the largest answer the HTTP client accepts (1 MiB),
# so that what only a large answer can do (deep nesting, say) is reached.
#
#   scripts/fuzz.sh [SECONDS] [TARGET...]
set -euo pipefail
cd "$(dirname "$0")/.."
SECONDS_EACH="${1:-60}"
MAX_LEN=$((1024 * 1024)) # HttpClient::DefaultMaxAnswerBytes
shift || true
TARGETS=("$@")
if [ ${#TARGETS[@]} -eq 0 ]; then
  TARGETS=(fuzz_discovery_reply fuzz_schedule_file fuzz_profile_file fuzz_device_document fuzz_http_answer)
fi

TALVORIS_WITH_FUZZ=1 bash scripts/deps.sh
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTALVORIS_FUZZ=ON -DTALVORIS_BUILD_TESTS=OFF -DTALVORIS_BUILD_BENCH=OFF >/dev/null
cmake --build build-fuzz -j"$(nproc)" --target "${TARGETS[@]}"

run_one() {
  local t="$1" corpus="fuzz-out/$1/corpus"
  mkdir -p "$corpus" "fuzz-out/$t/crashes"
  cp -n fuzz/corpus/"$t"/* fuzz/found/"$t"/* "$corpus"/ 2>/dev/null || true
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    "build-fuzz/fuzz/$t" "$corpus" -max_total_time="$SECONDS_EACH" -timeout=10 -rss_limit_mb=2048 \
    -max_len="$MAX_LEN" -artifact_prefix="fuzz-out/$t/crashes/" -print_final_stats=1 \
    >"fuzz-out/$t/log.txt" 2>&1
  local rc=$?
  local execs
  execs="$(grep -m1 'stat::number_of_executed_units' "fuzz-out/$t/log.txt" | awk '{print $2}')"
  printf '%-24s exit=%d executions=%s crashes=%d\n' "$t" "$rc" "${execs:-?}" \
    "$(find "fuzz-out/$t/crashes" -type f | wc -l)"
}

set +e
pids=()
for t in "${TARGETS[@]}"; do
  run_one "$t" &
  pids+=($!)
  if [ ${#pids[@]} -ge "$(nproc)" ]; then
    wait "${pids[0]}"
    pids=("${pids[@]:1}")
  fi
done
wait
