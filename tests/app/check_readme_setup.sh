#!/usr/bin/env bash
# The README's set-up of a box without a desktop, followed as written: the
# commands of its block run in order, in a fresh home with no display, on a
# session bus of their own, inside a network namespace this script creates
# (only loopback in it, so the discovery broadcast goes nowhere). The systemd
# and administrator lines are left out: the service they would start is
# started here the way the unit does. The example device address is the
# simulated device's.
#
#   check_readme_setup.sh README PROGRAM NETNS_DEVICE
#
# Exit 0: passed; 77: skipped (no root or no unshare); anything else: failed.
set -uo pipefail
readme=${1:?README.md}
program=${2:?talvoris}
device_bin=${3:?netns_device}

if [ "${TALVORIS_IN_NAMESPACE:-}" != 1 ]; then
  command -v unshare >/dev/null || { echo "SKIP: no unshare"; exit 77; }
  [ "$(id -u)" = 0 ] || { echo "SKIP: needs root for a network namespace"; exit 77; }
  command -v dbus-run-session >/dev/null || { echo "FAIL: dbus-run-session missing"; exit 1; }
  TALVORIS_IN_NAMESPACE=1 exec unshare --net -- dbus-run-session -- bash "$0" "$@"
fi

fail() { echo "FAIL: $*" >&2; exit 1; }
ip link set lo up || fail "loopback not up"
work=$(mktemp -d)
service_pid=""
device_pid=""
cleanup() {
  [ -n "$service_pid" ] && kill "$service_pid" 2>/dev/null && wait "$service_pid" 2>/dev/null
  [ -n "$device_pid" ] && kill "$device_pid" 2>/dev/null && wait "$device_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

export HOME="$work/home"
mkdir -p "$HOME"
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM XDG_CONFIG_HOME XDG_STATE_HOME
export PATH="$work/bin:$PATH"
mkdir -p "$work/bin"
ln -s "$(readlink -f "$program")" "$work/bin/talvoris"

# The simulated device: the web interface on port 80 of loopback.
"$device_bin" --factory 16 --current 5 >"$work/device.out" 2>&1 &
device_pid=$!
for _ in $(seq 100); do grep -q ready "$work/device.out" && break; sleep 0.1; done
grep -q ready "$work/device.out" || fail "the simulated device did not come up"

# The README's block under "Setting up a box without a desktop".
sed -n '/^\*\*Setting up a box without a desktop/,/^`talvoris --device` takes/p' "$readme" |
  sed -n '/^```sh$/,/^```$/p' | grep -v '^```' | sed -E 's/[[:space:]]+#.*$//' >"$work/commands"
[ -s "$work/commands" ] || fail "no commands found in the README's set-up"
grep -q -- '--device' "$work/commands" || fail "the set-up does not choose the device"

step=0
while IFS= read -r command; do
  step=$((step + 1))
  case "$command" in
  "systemctl --user enable --now talvoris.service")
    # What the unit runs.
    talvoris --service >"$work/service.err" 2>&1 &
    service_pid=$!
    for _ in $(seq 100); do talvoris --status >/dev/null 2>&1 && break; sleep 0.1; done
    echo "step $step: started the service as the unit does"
    continue ;;
  systemctl* | sudo* | journalctl* | loginctl*)
    echo "step $step: left out: $command"
    continue ;;
  esac
  command=${command//192.168.1.20/127.0.0.1}
  echo "step $step: $command"
  status=0
  eval "$command" >"$work/out" 2>"$work/err" || status=$?
  sed 's/^/    /' "$work/out" "$work/err"
  case "$command" in
  "talvoris --discover"*)
    # Loopback alone has no broadcast route here, so nothing is sent and
    # nothing answers: one line says why, status 1.
    [ "$status" = 1 ] && [ "$(wc -l <"$work/err")" = 1 ] && grep -q "^talvoris: " "$work/err" ||
      fail "$command: status $status" ;;
  *) [ "$status" = 0 ] || fail "$command: status $status" ;;
  esac
  case "$command" in
  "talvoris --device"*) grep -q "the running Talvoris follows it; 32 presets read" "$work/out" ||
    fail "the service did not follow the device" ;;
  "talvoris --status") grep -qx "DeviceAddress: 127.0.0.1" "$work/out" &&
    grep -qx "Service: running" "$work/out" && grep -qx "ScheduleMode: on" "$work/out" ||
    fail "--status does not show the device and the service" ;;
  "talvoris --journal"*) grep -q "device changed to 127.0.0.1 by command line" "$work/out" ||
    fail "the journal does not say who chose the device"
    ! grep -q "write failed" "$work/out" || fail "the service could not write its files" ;;
  esac
done <"$work/commands"
[ -n "$service_pid" ] || fail "the set-up never starts the service"
kill -0 "$service_pid" || fail "the service ended: $(cat "$work/service.err")"
echo "the README's set-up ran: $step lines"
