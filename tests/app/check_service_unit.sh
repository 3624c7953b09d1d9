#!/usr/bin/env bash
# The systemd user unit as the build configured it passes
# `systemd-analyze --user verify` without a single complaint: systemd
# ignores a value it cannot parse with no more than a warning, so any output
# at all fails. Its ExecStart must name an existing program for verify, so a
# copy names the program just built; the manual page of Documentation= is
# looked up in the build too. It also has what the program relies on: the
# bus name, Type=notify with a watchdog, --service and a restart on failure,
# and the hardening a user service takes. Verify is shown to read each of
# those: the unit with that one value spoilt draws a complaint.
#
# Needs no running user manager (CI runs as root without one): the runtime
# folder, home and configuration are scratch folders of its own.
#
#   check_service_unit.sh UNIT PROGRAM MANPAGE
set -euo pipefail
command -v systemd-analyze >/dev/null || {
  echo "SKIP: systemd-analyze is not installed (bash scripts/deps.sh installs systemd)"
  exit 77
}
unit="$1"
program="$(readlink -f "$2")"
manPage="$3"
fail() { echo "FAIL: $*" >&2; exit 1; }
[ -f "$unit" ] || fail "no unit at $unit"
[ -x "$program" ] || fail "no program at $program"

# The service's own lines, and the hardening, each a line of its own.
checked=(
  "Type=notify" "WatchdogSec=30"
  "NoNewPrivileges=yes" "LockPersonality=yes" "RestrictRealtime=yes" "RestrictSUIDSGID=yes"
  "RestrictNamespaces=yes" "SystemCallArchitectures=native"
  "RestrictAddressFamilies=AF_UNIX AF_INET AF_INET6 AF_NETLINK"
)
for line in "${checked[@]}" "BusName=net.veltrona.Talvoris" "Restart=on-failure" \
  "WantedBy=default.target" "Documentation=man:talvoris(1)"; do
  grep -qxF "$line" "$unit" || fail "$unit lacks the line '$line'"
done
# The program tells systemd from its main process; another process's notice
# would need NotifyAccess=, which nothing here asks for.
! grep -q '^NotifyAccess=' "$unit" || fail "$unit widens NotifyAccess="
exec="$(sed -n 's/^ExecStart=//p' "$unit")"
[ "$(printf '%s\n' "$exec" | wc -l)" -eq 1 ] || fail "$unit needs exactly one ExecStart: $exec"
case "$exec" in
  /*/talvoris\ --service) ;;
  *) fail "ExecStart is '$exec', not the installed program with --service" ;;
esac
grep -q '^RestartSec=[0-9]' "$unit" || fail "$unit gives no RestartSec"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/units" "$work/runtime" "$work/home/.config" "$work/man/man1"
chmod 700 "$work/runtime"
cp "$manPage" "$work/man/man1/talvoris.1"
sed "s|^ExecStart=[^ ]*|ExecStart=$program|" "$unit" >"$work/units/talvoris.service"

manCheck=(--man=yes)
if ! command -v man >/dev/null; then
  echo "note: man is not installed; Documentation= is not looked up"
  manCheck=(--man=no)
fi
# verify FILE: systemd-analyze's status and what it said (in $work/said).
verify() {
  local status=0
  HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_RUNTIME_DIR="$work/runtime" \
    MANPATH="$work/man" SYSTEMD_LOG_COLOR=0 \
    systemd-analyze --user verify "${manCheck[@]}" "$1" >"$work/said" 2>&1 || status=$?
  return "$status"
}
status=0
verify "$work/units/talvoris.service" || status=$?
if [ "$status" -ne 0 ] || [ -s "$work/said" ]; then
  cat "$work/said" >&2
  fail "systemd-analyze --user verify complains about $unit (status $status)"
fi
echo "systemd-analyze --user verify: nothing to say about $unit"

# Each checked line with a value systemd cannot take: verify says so, so its
# silence above covers that line too (a directive unknown to this systemd
# would be ignored with a warning, which fails above as well).
mkdir -p "$work/spoilt"
for line in "${checked[@]}"; do
  key="${line%%=*}"
  spoilt="$work/spoilt/talvoris.service"
  sed "s|^$key=.*|$key=no-such-value|" "$work/units/talvoris.service" >"$spoilt"
  verify "$spoilt" || true
  grep -q "no-such-value" "$work/said" ||
    fail "verify says nothing of $key=no-such-value, so it does not check $key: $(cat "$work/said")"
done
echo "systemd-analyze --user verify checks each of: ${checked[*]%%=*}"
