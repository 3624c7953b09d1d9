#!/usr/bin/env bash
# Installs what is missing, builds the Debian package (scripts/package.sh)
# and Talvoris with its tests, and runs every test (the package tests check
# that package; the fuzz_*_replay tests feed the committed fuzz corpora to the
# parsers); then builds the suite once more with AddressSanitizer and
# UndefinedBehaviorSanitizer and runs it again. Needs no display and no
# session bus: the tests that need an X server or a D-Bus session start their
# own. Ends with CTest's summary.
#
#   TALVORIS_SKIP_SANITIZERS=1 bash scripts/test.sh   # the plain run only
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/deps.sh

JOBS="$(nproc)"
status=0

echo "== Layout of the sources (.clang-format)"
bash scripts/check_format.sh || status=1

echo "== Debian package (Release; the package tests below check it)"
TALVORIS_SKIP_LINTIAN=1 bash scripts/package.sh || status=1

echo "== Tests (RelWithDebInfo)"
cmake -S . -B build-tests -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTALVORIS_BUILD_TESTS=ON \
  -DTALVORIS_BUILD_BENCH=OFF >/dev/null
cmake --build build-tests -j"$JOBS"
ctest --test-dir build-tests --output-on-failure -j"$JOBS" --timeout 600 || status=1

if [ "${TALVORIS_SKIP_SANITIZERS:-0}" != 1 ]; then
  echo "== Tests under AddressSanitizer and UndefinedBehaviorSanitizer"
  cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTALVORIS_SANITIZE=ON \
    -DTALVORIS_BUILD_TESTS=ON -DTALVORIS_BUILD_BENCH=OFF >/dev/null
  cmake --build build-asan -j"$JOBS"
  # Leaks are looked for in our code; the suppressions name system libraries
  # that keep caches alive until the process ends.
  ASAN_OPTIONS="detect_leaks=1" \
  LSAN_OPTIONS="suppressions=$PWD/tests/support/lsan.supp:print_suppressions=0" \
  UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
    ctest --test-dir build-asan --output-on-failure -j"$JOBS" --timeout 900 --label-exclude package ||
    status=1
fi
exit "$status"
