#!/usr/bin/env bash
# Soak under faults: runs the real talvoris program under Xvfb for MINUTES
# (default 10) against the device simulator on 127.0.0.1, in schedule mode,
# with a week timetable that selects another preset and flips stereo/mono at
# every quarter hour, while the simulator plays one fault after another: away
# across two quarter-hour changes, down, an endless stream of interim answers,
# a document nested 140,000 levels deep, error status, malformed body, empty
# body, slow answer, huge answer, each followed by a stretch of normal answers.
# The device is also away when the program starts (after a power cut the PC
# boots faster than the processor) and appears AWAY_AT_START seconds later.
#
# The program's wall clock runs 60 times fast, so a quarter hour passes every
# 15 s. libfaketime reads the clock from a file that this script moves on four
# times a second; its own speed factor ("x60") is not used because it also
# divides every poll() time-out by 60, which would cut the program's connect
# and read time-outs to a few milliseconds. The monotonic clock stays real,
# so the program's timers and time-outs run as they do on a desk.
#
# It reports, and exits non-zero unless all hold:
#   - the program is alive at the end;
#   - its resident memory stayed flat;
#   - after every fault the status requests came back at one-second spacing,
#     within the 15 s rhythm the program keeps while the device fails;
#   - every scheduled change reached the simulator, in the timetable's order;
#     when the program next got an answer after the device was away, what the
#     timetable had in force then arrived once (only where the device did not
#     already run it), and a change replaced by a newer quarter hour while the
#     device was away never arrived; no command that reached the device was
#     ever sent again;
#   - the preset list was filled after the device appeared at start, within
#     2 s of the program's first answer from it (seen as the preset names
#     written to the settings file's Cache section), and after every outage
#     the catalogue was read once, with no further extra requests.
#
#   scripts/soak.sh [MINUTES] [BUILD_DIR]     (BUILD_DIR default: build)
#   scripts/soak.sh 2                         a short run: away at start, away, down
#
# The two programs are built (Release) in BUILD_DIR if they are not there.
# Logs go to a temporary folder that is removed after a pass and kept (its
# path is printed) after a failure, or always with SOAK_KEEP_LOGS=1.
set -euo pipefail
cd "$(dirname "$0")/.."

MINUTES=${1:-10}
BUILD_ARG=${2:-build}
if ! [[ "$MINUTES" =~ ^[0-9]+$ ]] || [ "$MINUTES" -lt 1 ]; then
  echo "usage: scripts/soak.sh [MINUTES (at least 1)] [BUILD_DIR]" >&2
  exit 2
fi

if [ "${SOAK_INNER:-0}" != 1 ]; then
  bash scripts/deps.sh
  build_log=$(mktemp)
  if [ ! -f "$BUILD_ARG/CMakeCache.txt" ]; then
    cmake -S . -B "$BUILD_ARG" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DTALVORIS_BUILD_TESTS=OFF -DTALVORIS_BUILD_BENCH=OFF -DTALVORIS_BUILD_TOOLS=ON \
      >"$build_log" 2>&1 || { cat "$build_log"; exit 1; }
  else
    # A build folder of its own keeps its settings; the soak needs the simulator.
    cmake -S . -B "$BUILD_ARG" -DTALVORIS_BUILD_TOOLS=ON >"$build_log" 2>&1 ||
      { cat "$build_log"; exit 1; }
  fi
  cmake --build "$BUILD_ARG" --target talvoris talvoris-devicesim -j"$(nproc)" >"$build_log" 2>&1 ||
    { cat "$build_log"; exit 1; }
  rm -f "$build_log"
  BUILD="$(cd "$BUILD_ARG" && pwd)"
  SOAK_INNER=1 exec xvfb-run -a -s "-screen 0 1024x768x24" bash "$0" "$MINUTES" "$BUILD"
fi

BUILD=$BUILD_ARG
APP_BIN="$BUILD/src/talvoris"
SIM_BIN="$BUILD/tools/devicesim/talvoris-devicesim"
FAKETIME_LIB=$(ls /usr/lib/*/faketime/libfaketime.so.1 2>/dev/null | head -n 1 || true)
if [ -z "$FAKETIME_LIB" ]; then
  echo "libfaketime is missing (Debian package faketime)" >&2
  exit 2
fi

DURATION=$((MINUTES * 60))
QUARTER=15           # real seconds per simulated quarter hour (x60)
START_CLOCK="09:56"  # simulated start; 10:00, the first change, comes 4 s later
FIRST_CHANGE=4       # real seconds from start to the first quarter-hour change
FIRST_SLOT=39        # 09:45..09:59
FAULTS=(away down interim deep error malformed empty slow huge)
AWAY_AT_START=10     # real seconds after the start at which the device appears

WORK=$(mktemp -d)
CONFIG="$WORK/config"
DEVICE_LOG="$WORK/device.log"
SIM_PID=""
APP_PID=""
BUS_PID=""
CLOCK_PID=""
CACHE_PID=""
passed=0

cleanup() {
  exec 3>&- 2>/dev/null || true
  for pid in $APP_PID $SIM_PID $CLOCK_PID $CACHE_PID $BUS_PID; do
    kill "$pid" 2>/dev/null || true
  done
  for pid in $APP_PID $SIM_PID; do
    wait "$pid" 2>/dev/null || true
  done
  if [ "$passed" = 1 ] && [ "${SOAK_KEEP_LOGS:-0}" != 1 ]; then
    rm -rf "$WORK"
  else
    echo "logs kept in $WORK"
  fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

now_us() { echo "${EPOCHREALTIME/./}"; }

# Sleeps until SECONDS (a decimal) after the program's start.
sleep_until() {
  local target_us
  target_us=$(awk -v t="$1" -v t0="$T0_US" 'BEGIN { printf "%.0f", t0 + t * 1000000 }')
  local left=$((target_us - $(now_us)))
  if [ "$left" -gt 0 ]; then
    sleep "$(printf '%d.%06d' $((left / 1000000)) $((left % 1000000)))"
  fi
}

rss_kib() { awk '/^VmRSS:/ { print $2 }' "/proc/$APP_PID/status" 2>/dev/null || echo 0; }

# --- the timetable: every quarter hour another preset, mono on and off in turn
# Device presets: 16 factory (0..15) and all 16 user presets (32..47).
preset_code() { # slot
  local i=$((($1 * 5) % 32))
  if [ "$i" -lt 16 ]; then echo "$i"; else echo $((i + 16)); fi
}
mono_code() { echo $(($1 % 2)); }

mkdir -p "$CONFIG/Veltrona"
mkdir -m 700 "$WORK/runtime"
{
  printf 'SCH.01\r\n0000000000\r\n'
  for slot in $(seq 0 95); do
    printf '%d | %d\r\n' "$(preset_code "$slot")" "$(mono_code "$slot")"
  done
} >"$CONFIG/Veltrona/Week.sch"

# The device starts on a preset the first slot does not name, in stereo.
START_PRESET=$(preset_code $((FIRST_SLOT + 7)))

# --- the simulator, fed fault commands through a pipe
mkfifo "$WORK/control"
"$SIM_BIN" --port 0 --current "$START_PRESET" --log --log-times --control \
  <"$WORK/control" >"$DEVICE_LOG" 2>"$WORK/device.err" &
SIM_PID=$!
exec 3>"$WORK/control"
PORT=""
for _ in $(seq 50); do
  PORT=$(sed -n 's/.*listening on http:\/\/127\.0\.0\.1:\([0-9]*\).*/\1/p' "$DEVICE_LOG" | head -n 1)
  [ -n "$PORT" ] && break
  sleep 0.1
done
if [ -z "$PORT" ]; then
  echo "the device simulator did not start"
  cat "$WORK/device.err"
  exit 1
fi

printf '[Settings]\r\nhostIP=127.0.0.1:%s\r\nworkMode=2\r\ntimeOut=1000\r\n' "$PORT" \
  >"$CONFIG/Veltrona/Marlo.ini"

# The device is away when the program starts.
echo down >&3
for _ in $(seq 50); do
  grep -q ' fault down$' "$DEVICE_LOG" && break
  sleep 0.1
done

# A private session bus, so the program offers its D-Bus method as it does on
# a desktop without meeting the user's own session or a running Talvoris.
BUS_ADDRESS="unix:path=/nonexistent/talvoris-soak-bus"
if command -v dbus-daemon >/dev/null; then
  if bus_info=$(dbus-daemon --session --fork --nopidfile --print-address=1 --print-pid=1 \
    --address="unix:path=$WORK/bus"); then
    BUS_ADDRESS=$(echo "$bus_info" | sed -n 1p)
    BUS_PID=$(echo "$bus_info" | sed -n 2p)
  fi
fi

# The fast clock: the time file holds the offset from the real time, so that
# the program reads SIM_START + 60 x (seconds since T0).
TODAY=$(date +%F)
SIM_START=$(date -d "$TODAY $START_CLOCK:00" +%s)
CLOCK_FILE="$WORK/clock"
T0_US=$(now_us)
write_clock() {
  local now offset
  now=$(now_us)
  offset=$(((SIM_START * 1000000 + 60 * (now - T0_US) - now) / 1000000))
  if [ "$offset" -lt 0 ]; then
    echo "${offset}s" >"$CLOCK_FILE.new"
  else
    echo "+${offset}s" >"$CLOCK_FILE.new"
  fi
  mv -f "$CLOCK_FILE.new" "$CLOCK_FILE"
}
write_clock
(
  while :; do
    write_clock
    sleep 0.25
  done
) &
CLOCK_PID=$!
# Its output (shown should it die) carries the journal's lines as well.
env XDG_CONFIG_HOME="$CONFIG" XDG_STATE_HOME="$WORK/state" DBUS_SESSION_BUS_ADDRESS="$BUS_ADDRESS" \
  LD_PRELOAD="$FAKETIME_LIB" FAKETIME_TIMESTAMP_FILE="$CLOCK_FILE" FAKETIME_NO_CACHE=1 \
  FAKETIME_DONT_FAKE_MONOTONIC=1 XDG_RUNTIME_DIR="$WORK/runtime" TALVORIS_JOURNAL_STDERR=1 \
  "$APP_BIN" >"$WORK/talvoris.log" 2>&1 &
APP_PID=$!

# The catalogue load writes the preset names to the Cache section of the
# settings file (replaced as a whole, never half-written): the moment it first
# appears is the moment the preset list was filled.
CACHE_SEEN="$WORK/cache_seen"
(
  while ! grep -qi '^\[Cache\]' "$CONFIG/Veltrona/Marlo.ini" 2>/dev/null; do
    sleep 0.05
  done
  now_us >"$CACHE_SEEN"
) &
CACHE_PID=$!

# How long after a quarter hour begins the program acts on it: as long as it
# took at the last change whose preset command reached the simulator.
runner_delay() {
  awk -v t0="$T0_US" -v first="$FIRST_CHANGE" -v q="$QUARTER" '
    $2 == "GET" && $3 ~ /^\/syscmd\.cgi\?/ {
      t = $1 - t0 / 1000000 - first
      if (t < 0) next
      d = t - q * int(t / q)
      if (d < 1.6) { last = d; found = 1 }
    }
    END { printf "%.3f", found ? last : 1 }' "$DEVICE_LOG"
}

# --- the fault plan, in real seconds after the start
# First the device is away from before the start until AWAY_AT_START: the
# changes of 09:45 and 10:00 are made while it is away and the 10:15 one
# replaces them before the program's 15 s rhythm meets the device again.
# Then every 30 s (two quarter hours) one fault, from the second 30 s on.
# "away" closes the port 4 s before a quarter-hour change and opens it half a
# second after the program acted on the next one: the first change is
# replaced by the second, which is in force when the status tick a second later
# meets the device again and goes out then. "down" and "interim" lie inside a
# quarter hour (an interim stream holds each request to its read time-out; a
# command that met it would count as sent, without an answer, and never go
# out again). Any other fault lasts
# 9 s around a
# quarter-hour change, so the scheduled commands of that change meet it; 21 s
# of normal answers follow.
PLAN="$WORK/plan"
echo "-1 $AWAY_AT_START away-at-start" >"$PLAN"
block=1
while :; do
  change=$((FIRST_CHANGE + QUARTER * (1 + 2 * block)))
  begin=$((change - 4))
  [ $((begin + 30)) -le "$DURATION" ] || break
  name=${FAULTS[$(((block - 1) % ${#FAULTS[@]}))]}
  case $name in
  away) echo "$begin $((change + QUARTER)) away" ;; # the end is settled while running
  down | interim) echo "$((begin + 7)) $((begin + 14)) $name" ;;
  *) echo "$begin $((begin + 9)) $name" ;;
  esac >>"$PLAN"
  block=$((block + 1))
done

EVENTS="$WORK/events"
{
  awk '$3 == "away-at-start" { print $2, "fault", "normal"; next } # down since before the start
       $3 == "away" { print $1, "fault", "down"; print $2, "after-change", "normal"; next }
       { print $1, "fault", $3; print $2, "fault", "normal" }' "$PLAN"
  for t in $(seq 5 5 "$DURATION"); do echo "$t sample"; done
} | sort -n -k1,1 -s >"$EVENTS"

echo "Soak: $MINUTES min against the simulator on 127.0.0.1:$PORT, schedule mode on;"
echo "simulated clock from $TODAY $START_CLOCK, 60 times fast (a quarter hour every $QUARTER s)."
echo "Fault plan (seconds after start): $(awk '{ printf "%s %s-%s  ", $3, $1, $2 }' "$PLAN")"
echo "The device is away from before the start until $AWAY_AT_START s. 'away' spans two"
echo "quarter-hour changes and ends half a second after the program acted on the second."

RSS_LOG="$WORK/rss"
: >"$RSS_LOG"
died_at=""
while read -r at what arg; do
  sleep_until "$at"
  if ! kill -0 "$APP_PID" 2>/dev/null; then
    died_at=$at
    break
  fi
  case $what in
  fault) echo "$arg" >&3 ;;
  after-change)
    sleep_until "$(awk -v at="$at" -v d="$(runner_delay)" 'BEGIN { printf "%.3f", at + d + 0.5 }')"
    echo "$arg" >&3
    ;;
  sample) echo "$at $(rss_kib)" >>"$RSS_LOG" ;;
  esac
done <"$EVENTS"
echo normal >&3

# --- checks
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

echo
echo "== alive"
if [ -z "$died_at" ] && kill -0 "$APP_PID" 2>/dev/null; then
  read -r utime stime < <(awk '{ print $14, $15 }' "/proc/$APP_PID/stat")
  ticks=$(getconf CLK_TCK)
  cpu=$(awk -v u="$utime" -v s="$stime" -v hz="$ticks" 'BEGIN { printf "%.1f", (u + s) / hz }')
  echo "talvoris (pid $APP_PID) alive after $DURATION s; CPU time $cpu s" \
    "($(awk -v c="$cpu" -v d="$DURATION" 'BEGIN { printf "%.2f", 100 * c / d }') % of one core;" \
    "libfaketime's clock reads included)"
else
  fail "talvoris died (gone at about ${died_at:-$DURATION} s); its output:"
  tail -n 20 "$WORK/talvoris.log"
fi

echo
echo "== memory (VmRSS, KiB)"
# Flat: once every kind of answer has been met (the end of the first round of
# faults, or the first minute in a run too short for a round) the resident
# size may not grow past the highest size seen until then by more than 1 MiB
# or 5 %. The allocator keeps the buffer of a capped huge answer for a while
# (about 2 MiB, given back minutes later), so the reference is the highest
# sample of that first stretch, not its last.
ROUND_END=$(awk -v n="${#FAULTS[@]}" 'NR == n + 1 { print $2 + 5 }' "$PLAN")
awk -v duration="$DURATION" -v round_end="${ROUND_END:-60}" '
  { t[NR] = $1; r[NR] = $2 }
  END {
    if (NR == 0) { print "no samples"; exit 1 }
    settled = (round_end + 0 < duration) ? round_end + 0 : 60
    ref = 1
    for (i = 1; i <= NR; i++) if (t[i] <= settled && r[i] >= r[ref]) ref = i
    last_early = 1
    for (i = 1; i <= NR; i++) if (t[i] <= settled) last_early = i
    line = ""
    for (i = 1; i <= NR; i++)
      if (i == 1 || i == ref || i == NR || t[i] % 60 == 0) line = line sprintf("%ds:%d ", t[i], r[i])
    print "samples: " line
    max = 0
    for (i = last_early; i <= NR; i++) if (r[i] > max) max = r[i]
    allowed = r[ref] * 0.05; if (allowed < 1024) allowed = 1024
    printf "first %d KiB (at %d s), reference %d KiB (highest until %d s, at %d s), last %d KiB (at %d s), highest after %d s %d KiB\n",
      r[1], t[1], r[ref], settled, t[ref], r[NR], t[NR], settled, max
    if (r[NR] == 0) { print "no last sample"; exit 1 }
    if (max - r[ref] > allowed) { printf "grew by %d KiB (allowed %d)\n", max - r[ref], allowed; exit 1 }
    printf "flat: growth after the reference %d KiB (allowed %d)\n", max - r[ref], allowed
  }' "$RSS_LOG" || fail "resident memory did not stay flat"

# The faults as the simulator played them, named as in the plan: the end of
# an "away" was settled while running.
PLAYED="$WORK/played"
awk -v t0="$T0_US" -v duration="$DURATION" '
  FNR == NR { n++; name[n] = $3; next }
  $2 == "fault" {
    t = $1 - t0 / 1000000
    if (open) { printf "%.3f %.3f %s\n", from, t, name[k]; open = 0 }
    if ($3 != "normal") { from = t; open = 1; k++ }
  }
  END { if (open) printf "%.3f %.3f %s\n", from, duration, name[k] }' "$PLAN" "$DEVICE_LOG" >"$PLAYED"
if [ "$(wc -l <"$PLAYED")" != "$(wc -l <"$PLAN")" ]; then
  fail "the simulator played $(wc -l <"$PLAYED") faults, the plan has $(wc -l <"$PLAN")"
fi

# Status requests, with their times relative to the start.
awk -v t0="$T0_US" '$2 == "GET" && $3 == "/Status_cfg.xml" { printf "%.3f\n", $1 - t0 / 1000000 }' \
  "$DEVICE_LOG" >"$WORK/status_times"

# The outages (the port closed), each with the first status request the
# program made after it: the answer that lets it catch up.
OUTAGES="$WORK/outages"
awk 'FNR == NR { m++; s[m] = $1; next }
  $3 ~ /^away/ || $3 == "down" {
    back = -1
    for (i = 1; i <= m; i++) if (s[i] >= $2) { back = s[i]; break }
    print $1, $2, back, $3
  }' "$WORK/status_times" "$PLAYED" >"$OUTAGES"

echo
echo "== monitor recovery after each fault"
awk -v duration="$DURATION" '
  FNR == NR { n++; from[n] = $1; to[n] = $2; name[n] = $3; next }
  { m++; s[m] = $1 }
  END {
    bad = 0
    printf "%-14s %9s %9s %9s %12s %15s %13s\n", "fault", "from (s)", "to (s)", "requests", "longest gap", "back to 1 s at", "later median"
    for (f = 1; f <= n; f++) {
      until = (f < n) ? from[f + 1] : duration
      during = 0; longest = 0; prev = -1
      for (i = 1; i <= m; i++) {
        if (s[i] >= from[f] && s[i] < to[f]) during++
        # Gaps from the last request before the fault to the next fault.
        if ((s[i] < from[f] && (i == m || s[i + 1] >= from[f])) || (s[i] >= from[f] && s[i] < until)) {
          if (prev >= 0 && s[i] - prev > longest) longest = s[i] - prev
          prev = s[i]
        }
      }
      # Back to normal: the first status request after the fault that is
      # followed by three more at about one second each.
      back = -1
      for (i = 1; i + 3 <= m; i++) {
        if (s[i] < to[f] || s[i + 3] >= until) continue
        if (s[i + 1] - s[i] <= 1.5 && s[i + 2] - s[i + 1] <= 1.5 && s[i + 3] - s[i + 2] <= 1.5) { back = i; break }
      }
      if (back < 0) {
        printf "%-14s %9.1f %9.1f %9d %11.1fs %15s %13s  NOT RECOVERED\n", name[f], from[f], to[f], during, longest, "never", "-"
        bad++
        continue
      }
      k = 0
      for (i = back + 1; i <= m && s[i] < until; i++) gap[++k] = s[i] - s[i - 1]
      for (i = 2; i <= k; i++) { v = gap[i]; j = i - 1; while (j >= 1 && gap[j] > v) { gap[j + 1] = gap[j]; j-- } gap[j + 1] = v }
      median = (k % 2) ? gap[(k + 1) / 2] : (gap[k / 2] + gap[k / 2 + 1]) / 2
      delay = s[back] - to[f]
      verdict = (delay <= 16.5 && median <= 1.2) ? "" : "  TOO SLOW"
      if (verdict != "") bad++
      printf "%-14s %9.1f %9.1f %9d %11.1fs %13.1fs %12.2fs%s\n", name[f], from[f], to[f], during, longest, delay, median, verdict
    }
    printf "(\"back to 1 s at\": seconds after the fault ended; at most 16.5 s = the 15 s failure rhythm and one tick)\n"
    exit bad ? 1 : 0
  }' "$PLAYED" "$WORK/status_times" || fail "the monitor did not come back to one-second polls after every fault"

echo
echo "== scheduled changes"
# Quarter hours whose change had at least 2 s to be carried out before the end.
slots="$WORK/slots"
: >"$slots"
{
  echo "0 $FIRST_SLOT"
  k=0
  while [ $((FIRST_CHANGE + QUARTER * k + 2)) -le "$DURATION" ]; do
    echo "$((FIRST_CHANGE + QUARTER * k)) $(((FIRST_SLOT + 1 + k) % 96))"
    k=$((k + 1))
  done
} | while read -r at slot; do
  echo "$at $slot $(preset_code "$slot") $(mono_code "$slot")"
done >"$slots"

# Every quarter hour must bring exactly one preset command with its preset,
# in order. A mono command with the slot's value must arrive unless the device
# already was in that state: that happens when the previous quarter hour's
# mono command met a fault that leaves the device unchanged (error, malformed,
# empty, huge, deep), so the program saw the device keep its state and had nothing
# to change, or when the device met again after an outage already ran the
# slot's state. The device's state is followed from the commands it carried out
# (normal and slow answers).
# A change made while the device was away must arrive once, in its own quarter
# hour, when the program got an answer again before the next change; when the
# next change came first, it replaced this one, which must never arrive. At
# start no preset goes out before the catalogue has been read: the first
# schedule tick after the answer applies the slot in force, up to a second
# later, so an answer within 1.5 s of the next change may leave this one out.
awk -v t0="$T0_US" -v duration="$DURATION" -v slotsfile="$slots" -v outagefile="$OUTAGES" '
  BEGIN {
    while ((getline line < slotsfile) > 0) {
      split(line, f, " "); n++; at[n] = f[1]; slot[n] = f[2]; preset[n] = f[3]; mono[n] = f[4]
    }
    while ((getline line < outagefile) > 0) {
      split(line, f, " "); no++; ofrom[no] = f[1]; oto[no] = f[2]; oback[no] = f[3]
    }
    phase = "normal"; device_mono = 0; before_mono = 0; e = 0
  }
  $2 == "fault" { phase = $3; next }
  $2 == "GET" && ($3 ~ /^\/syscmd\.cgi\?curPST=/ || $3 ~ /^\/dspcmd\.cgi\?STG_MONO=/) {
    e++; et[e] = $1 - t0 / 1000000; ephase[e] = phase
    split($3, kv, "=")
    if ($3 ~ /curPST/) { ekind[e] = "preset"; evalue[e] = kv[2] }
    else { ekind[e] = "mono"; evalue[e] = kv[2] }
  }
  END {
    bad = 0; presets_ok = 0; mono_sent = 0; mono_skipped = 0; caught_up = 0; replaced = 0
    i = 1
    for (k = 1; k <= n; k++) {
      lo = (k == 1) ? -1 : at[k] - 0.5
      hi = (k < n) ? at[k + 1] - 0.5 : duration + 1
      want_preset = sprintf("%02x", preset[k]); want_mono = sprintf("%02d", mono[k])
      got_presets = ""; got_mono = ""; preset_count = 0; mono_count = 0
      while (i <= e && et[i] < hi) {
        if (et[i] >= lo) {
          if (ekind[i] == "preset") { preset_count++; got_presets = got_presets evalue[i] " " }
          else {
            mono_count++; got_mono = got_mono evalue[i] " "
            if (ephase[i] == "normal" || ephase[i] == "slow") device_mono = evalue[i] + 0
          }
        } else if (ekind[i] == "mono" && (ephase[i] == "normal" || ephase[i] == "slow")) device_mono = evalue[i] + 0
        i++
      }
      clock = sprintf("%02d:%02d", int(slot[k] / 4), (slot[k] % 4) * 15)
      away = 0
      for (o = 1; o <= no; o++) if (at[k] >= ofrom[o] && at[k] < oto[o]) { away = 1; back = oback[o] }
      next_at = (k < n) ? at[k + 1] : duration + 1
      # Close to the next change either order is possible; nothing sent is
      # then right as well.
      if (away && (back < 0 || back >= next_at - 1.5)) {
        if (preset_count == 0 && mono_count == 0) { replaced++; before_mono = device_mono; continue }
        if (back < 0 || back >= next_at + 1.5) {
          printf "slot %s (%.1f s): replaced while the device was away, yet sent [%s%s]\n", clock, at[k], got_presets, got_mono
          bad++; before_mono = device_mono; continue
        }
      }
      if (away && preset_count == 1 && got_presets == want_preset " ") caught_up++
      if (preset_count == 1 && got_presets == want_preset " ") presets_ok++
      else { printf "slot %s (%.1f s): preset %s expected, got [%s]\n", clock, at[k], want_preset, got_presets; bad++ }
      if (mono_count == 1 && got_mono == want_mono " ") mono_sent++
      else if (mono_count == 0 && before_mono == mono[k]) mono_skipped++
      else { printf "slot %s (%.1f s): mono %s expected, got [%s] (device was %02d)\n", clock, at[k], want_mono, got_mono, before_mono; bad++ }
      # The state the device is in when the next quarter hour begins.
      before_mono = device_mono
    }
    while (i <= e) { printf "command after the last quarter hour: %s %s at %.1f s\n", ekind[i], evalue[i], et[i]; i++ }
    printf "quarter hours: %d (slot %02d:%02d to %02d:%02d)\n", n, int(slot[1] / 4), (slot[1] % 4) * 15, int(slot[n] / 4), (slot[n] % 4) * 15
    printf "preset commands: %d of %d quarter hours brought exactly their one preset command, in order\n", presets_ok, n
    printf "changes made while the device was away: %d sent once when it answered again, %d replaced by the next quarter hour and never sent\n", caught_up, replaced
    printf "mono commands: %d reached the simulator; %d not needed (the device already was in that state: after a faulted command, or when it was met again after an outage)\n", mono_sent, mono_skipped
    exit bad ? 1 : 0
  }' "$DEVICE_LOG" || fail "not every scheduled change reached the simulator"

echo
echo "== catching up after the device was away"
# The tick that first gets an answer reads the catalogue once more (a second
# status request within half a second); after it, the device gets nothing but
# the one-second status requests. At start the preset list must be filled
# (the Cache section written) within 2 s of that answer.
cache_at=-1
if [ -s "$CACHE_SEEN" ]; then
  cache_at=$(awk -v t="$(cat "$CACHE_SEEN")" -v t0="$T0_US" 'BEGIN { printf "%.3f", (t - t0) / 1000000 }')
fi
awk -v duration="$DURATION" -v cache_at="$cache_at" '
  FILENAME == ARGV[1] { m++; s[m] = $1; next }
  FILENAME == ARGV[2] { p++; pfrom[p] = $1; next }
  {
    o++; from[o] = $1; to[o] = $2; back[o] = $3; name[o] = $4
    until[o] = duration
    for (i = 1; i <= p; i++) if (pfrom[i] > $2) { until[o] = pfrom[i]; break }
  }
  END {
    bad = 0
    printf "%-14s %9s %9s %14s %15s %18s\n", "outage", "from (s)", "to (s)", "answer at (s)", "catalogue reads", "status/s after it"
    for (k = 1; k <= o; k++) {
      if (back[k] < 0) { printf "%-14s %9.1f %9.1f %14s\n", name[k], from[k], to[k], "never"; bad++; continue }
      reads = 0; later = 0
      for (i = 1; i <= m; i++) {
        if (s[i] >= back[k] && s[i] <= back[k] + 0.5) reads++
        else if (s[i] > back[k] + 0.5 && s[i] < until[k]) later++
      }
      reads--  # the status request itself
      span = until[k] - back[k] - 0.5
      verdict = ""
      if (reads != 1) verdict = verdict "  CATALOGUE READ " reads " TIMES"
      if (later > int(span) + 1) verdict = verdict "  EXTRA REQUESTS"
      if (verdict != "") bad++
      printf "%-14s %9.1f %9.1f %14.1f %15d %18.2f%s\n", name[k], from[k], to[k], back[k], reads, (span > 0 ? later / span : 0), verdict
      if (name[k] == "away-at-start") {
        if (cache_at < 0) { print "the preset list was never filled"; bad++ }
        else if (cache_at < to[k] || cache_at > back[k] + 2) {
          printf "the preset list was filled at %.1f s, not within 2 s of the answer at %.1f s\n", cache_at, back[k]; bad++
        } else printf "preset list filled at %.1f s: the device appeared at %.1f s, the program met it at %.1f s\n", cache_at, to[k], back[k]
      }
    }
    exit bad ? 1 : 0
  }' "$WORK/status_times" "$PLAYED" "$OUTAGES" || fail "the program did not catch up with the device after an outage"

echo
if [ "$failures" -eq 0 ]; then
  passed=1
  echo "PASSED: alive, memory flat, recovered after every fault, every scheduled change arrived,"
  echo "        caught up with the device after every outage"
  exit 0
fi
echo "FAILED: $failures check(s)"
exit 1
