#!/usr/bin/env bash
# The discovery broadcast end to end, inside two network namespaces that this
# script creates and always removes again: one for the program, one for the
# simulated device, joined by a veth pair with private addresses. Nothing is
# sent anywhere else.
#
#   netns_discovery_test.sh <netns_device> <netns_program>
#
# Exit 0: passed; 77: skipped (no root, no iproute2, namespaces not allowed);
# anything else: failed. With TALVORIS_REQUIRE_NETNS=1 (or CI set to true/1)
# a missing precondition is a failure instead of a skip.
set -uo pipefail

DEVICE_BIN=${1:?path to netns_device}
PROGRAM_BIN=${2:?path to netns_program}

OWN=10.203.0.1
DEVICE=10.203.0.2
NS_PROG="talvoris-prog-$$"
NS_DEV="talvoris-dev-$$"
WORK=$(mktemp -d)
DEVICE_PID=""

require_netns() {
    [ "${TALVORIS_REQUIRE_NETNS:-0}" = 1 ] || [ "${CI:-}" = true ] || [ "${CI:-}" = 1 ]
}

skip() {
    if require_netns; then
        echo "FAIL: $1 (namespaces are required here)"
        exit 1
    fi
    echo "SKIP: $1"
    exit 77
}

cleanup() {
    if [ -n "$DEVICE_PID" ]; then
        kill "$DEVICE_PID" 2>/dev/null
        wait "$DEVICE_PID" 2>/dev/null
    fi
    ip netns del "$NS_PROG" 2>/dev/null
    ip netns del "$NS_DEV" 2>/dev/null
    rm -rf "$WORK"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

[ "$(id -u)" -eq 0 ] || skip "creating network namespaces needs root"
command -v ip >/dev/null || skip "the ip command (Debian package iproute2) is missing"
# Namespaces left behind by a run that was killed outright (no trap runs on
# SIGKILL, as on a test time-out): their script is gone, so they go too.
for stale in $(ip netns list 2>/dev/null | awk '{print $1}' | grep -E '^talvoris-(prog|dev)-[0-9]+$'); do
    if ! kill -0 "${stale##*-}" 2>/dev/null; then
        for pid in $(ip netns pids "$stale" 2>/dev/null); do
            kill "$pid" 2>/dev/null
        done
        ip netns del "$stale" 2>/dev/null
    fi
done

ip netns add "$NS_PROG" 2>"$WORK/netns.err" ||
    skip "cannot create a network namespace: $(cat "$WORK/netns.err")"
ip netns add "$NS_DEV" || exit 1

set -e
# Both ends of the veth pair are created inside the namespaces: the host's own
# network never sees an interface of this test.
ip -n "$NS_PROG" link add veth-prog type veth peer name veth-dev netns "$NS_DEV"
ip -n "$NS_PROG" addr add "$OWN/24" dev veth-prog
ip -n "$NS_DEV" addr add "$DEVICE/24" dev veth-dev
for ns in "$NS_PROG" "$NS_DEV"; do
    ip -n "$ns" link set lo up
done
ip -n "$NS_PROG" link set veth-prog up
ip -n "$NS_DEV" link set veth-dev up
# A limited broadcast from a wildcard socket needs a route: in each namespace
# the only one leads to the other namespace.
ip -n "$NS_PROG" route add default dev veth-prog
ip -n "$NS_DEV" route add default dev veth-dev
set +e

failures=0

start_device() {
    : >"$WORK/device.log"
    ip netns exec "$NS_DEV" "$DEVICE_BIN" --factory 10 --current 34 --extra "Studio A" "$@" \
        >"$WORK/device.log" 2>&1 &
    DEVICE_PID=$!
    for _ in $(seq 100); do
        grep -q '^ready' "$WORK/device.log" && return 0
        kill -0 "$DEVICE_PID" 2>/dev/null || break
        sleep 0.1
    done
    echo "FAIL: the simulated device did not start"
    cat "$WORK/device.log"
    exit 1
}

stop_device() {
    kill "$DEVICE_PID" 2>/dev/null
    wait "$DEVICE_PID" 2>/dev/null
    DEVICE_PID=""
}

run_program() {
    local label=$1
    mkdir -p "$WORK/config-$label"
    echo "--- program side, device answering by $label"
    if ! ip netns exec "$NS_PROG" env QT_QPA_PLATFORM=offscreen \
        XDG_CONFIG_HOME="$WORK/config-$label" \
        TALVORIS_NETNS_OWN="$OWN" TALVORIS_NETNS_DEVICE="$DEVICE" \
        TALVORIS_NETNS_HOST="$(readlink /proc/self/ns/net)" "$PROGRAM_BIN"; then
        echo "FAIL: program side ($label answers)"
        failures=$((failures + 1))
    fi
}

check_requests() {
    local label=$1
    # The request as the device saw it: the ten bytes, sent to the limited
    # broadcast address from port 3030 of the program's address.
    local wanted="request dst=255.255.255.255 src=$OWN sport=3030 hex=446973636f766572790a"
    local seen
    seen=$(grep -c "^request " "$WORK/device.log")
    local good
    good=$(grep -cxF "$wanted" "$WORK/device.log")
    echo "device ($label answers) received $seen request(s), $good as expected"
    if [ "$good" -lt 2 ] || [ "$good" -ne "$seen" ]; then
        echo "FAIL: the requests on the wire were not as expected:"
        grep "^request " "$WORK/device.log"
        failures=$((failures + 1))
    fi
}

start_device
run_program unicast
stop_device
check_requests unicast

start_device --broadcast-answer
run_program broadcast
stop_device
check_requests broadcast

if [ "$failures" -ne 0 ]; then
    echo "FAILED: $failures part(s)"
    exit 1
fi
echo "PASSED"
