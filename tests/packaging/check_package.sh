#!/usr/bin/env bash
# Checks the Debian package that scripts/package.sh built (scripts/test.sh
# builds it before the tests run):
#   - its name, version and architecture;
#   - its files: all under /usr, the program, desktop entry, icon, manual
#     page, metainfo, systemd user unit, copyright and changelog present; no
#     maintainer scripts (so nothing enables the unit on install), no
#     conffiles and no D-Bus activation file;
#   - its dependencies: exactly the packages of the shared libraries the
#     program needs, so they were computed from the binary, and nothing that
#     only the tests or the tools use; dbus-user-session recommended;
#   - install and remove in a scratch root: nothing is left behind;
#   - the packaged program answers --version, the packaged manual page
#     renders, the desktop entry and the metainfo pass their validators, the
#     user unit starts the packaged program with --service.
#
#   check_package.sh DEB_DIR VERSION
set -euo pipefail
export PATH="$PATH:/usr/sbin:/sbin"
dir="$1"
version="$2"
arch="$(dpkg --print-architecture)"
deb="$dir/talvoris_${version}_${arch}.deb"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

[ -f "$deb" ] || fail "no package at $deb: build it with bash scripts/package.sh"

# Name, version, architecture.
for field in "Package=talvoris" "Version=$version" "Architecture=$arch"; do
  value="$(dpkg-deb --field "$deb" "${field%%=*}")"
  [ "$value" = "${field#*=}" ] || fail "${field%%=*} is '$value', expected '${field#*=}'"
done

# Files: everything below /usr.
dpkg-deb --fsys-tarfile "$deb" | tar -t | sed 's|^\./|/|; s|/$||' | grep -v '^$' | sort >"$work/files"
outside="$(grep -vE '^/usr(/|$)' "$work/files" || true)"
[ -z "$outside" ] || fail "files outside /usr: $outside"
for file in /usr/bin/talvoris /usr/libexec/talvoris/talvoris-service \
  /usr/share/applications/net.veltrona.Talvoris.desktop \
  /usr/share/icons/hicolor/64x64/apps/net.veltrona.Talvoris.png \
  /usr/share/icons/hicolor/128x128/apps/net.veltrona.Talvoris.png \
  /usr/share/icons/hicolor/256x256/apps/net.veltrona.Talvoris.png \
  /usr/share/icons/hicolor/scalable/apps/net.veltrona.Talvoris.svg \
  /usr/share/man/man1/talvoris.1.gz /usr/share/metainfo/net.veltrona.Talvoris.metainfo.xml \
  /usr/lib/systemd/user/talvoris.service \
  /usr/share/talvoris/prometheus/talvoris-alerts.yml \
  /usr/share/doc/talvoris/copyright /usr/share/doc/talvoris/changelog.gz; do
  grep -qx "$file" "$work/files" || fail "the package lacks $file"
done
# A call to the bus name must never start the service: no activation file.
activation="$(grep -E '/dbus-1/(services|system-services)/' "$work/files" || true)"
[ -z "$activation" ] || fail "the package ships a D-Bus activation file: $activation"
control="$(dpkg-deb --ctrl-tarfile "$deb" | tar -t | sed 's|^\./||' | grep -v '^$' | sort | tr '\n' ' ')"
[ "$control" = "control md5sums " ] || fail "control members beyond control and md5sums: $control"

# The debug symbols: the automatic -dbgsym package of the same version holds
# the separated debug file of exactly this program (matched by its build id).
dbgsym="$dir/talvoris-dbgsym_${version}_${arch}.deb"
[ -f "$dbgsym" ] || fail "no debug symbol package at $dbgsym"
[ "$(dpkg-deb --field "$dbgsym" Package)" = talvoris-dbgsym ] || fail "$dbgsym is not talvoris-dbgsym"
[ "$(dpkg-deb --field "$dbgsym" Version)" = "$version" ] || fail "$dbgsym is not of version $version"
dpkg-deb -x "$deb" "$work/program"
buildId="$(readelf -n "$work/program/usr/bin/talvoris" | sed -n 's/.*Build ID: \([0-9a-f]*\).*/\1/p')"
[ -n "$buildId" ] || fail "the packaged program carries no build id"
dpkg-deb -c "$dbgsym" >"$work/dbgsym-files"
grep -q "/usr/lib/debug/.build-id/${buildId:0:2}/${buildId:2}.debug" "$work/dbgsym-files" ||
  fail "$dbgsym has no debug file for build id $buildId"
if readelf -S "$work/program/usr/bin/talvoris" | grep '\.debug_info' >/dev/null; then
  fail "the packaged program still carries its debug information"
fi

# Dependencies: the owners of the program's shared libraries, no more, no fewer.
dpkg-deb -x "$deb" "$work/root"
depends="$(dpkg-deb --field "$deb" Depends)"
echo "Depends: $depends"
echo "$depends" | tr ',' '\n' | sed -E 's/^ *//; s/[ (|].*//' | grep -v '^$' | sort -u >"$work/depends"
# (cpp-httplib is the metrics endpoint's server, so its library is wanted, by
# the metrics module alone: the programs load it only to serve metrics.)
for unwanted in gtest googletest libssl; do
  if grep -q "$unwanted" "$work/depends"; then fail "the package depends on $unwanted"; fi
done
owner() { # library path -> the package that installed it (usr-merged or not)
  local path="$1" real
  real="$(readlink -f "$path")"
  for candidate in "$path" "$real" "${path#/usr}" "${real#/usr}" "/usr$path" "/usr$real"; do
    if dpkg -S "$candidate" 2>/dev/null | head -n1 | cut -d: -f1; then return; fi
  done
  echo "unowned:$path"
}
module="$(find "$work/root/usr/lib" -name talvoris-metrics.so | head -n1)"
[ -n "$module" ] || fail "the package holds no metrics module (talvoris-metrics.so)"
# The programs look for it where it is installed.
for elf in "$work/root/usr/bin/talvoris" "$work/root/usr/libexec/talvoris/talvoris-service"; do
  grep -qaF "${module#"$work/root"}" "$elf" ||
    fail "${elf#"$work/root"} does not look for the metrics module at ${module#"$work/root"}"
done
: >"$work/owners"
for elf in "$work/root/usr/bin/talvoris" "$work/root/usr/libexec/talvoris/talvoris-service" "$module"; do
  ldd "$elf" | awk '/=> \// { print $3 }' >"$work/libraries"
  needed="$(readelf -d "$elf" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')"
  for lib in $needed; do
    path="$(grep -F "/$lib" "$work/libraries" | head -n1)"
    [ -n "$path" ] || fail "$lib, which ${elf#"$work/root"} needs, is not found on this system"
    owner "$path" >>"$work/owners"
  done
done
for elf in "$work/root/usr/bin/talvoris" "$work/root/usr/libexec/talvoris/talvoris-service"; do
  if readelf -d "$elf" | grep -q 'NEEDED.*libcpp-httplib'; then
    fail "${elf#"$work/root"} links the HTTP server library itself instead of loading the metrics module"
  fi
done
sort -u -o "$work/owners" "$work/owners"
diff -u "$work/owners" "$work/depends" ||
  fail "Depends differs from the packages of the program's libraries (- libraries, + Depends)"
recommends="$(dpkg-deb --field "$deb" Recommends)"
[ "$recommends" = dbus-user-session ] || fail "Recommends is '$recommends', not dbus-user-session"

# Install into a scratch root and remove again: only dpkg's own records stay.
fake="$work/fake"
mkdir -p "$fake/var/lib/dpkg/info" "$fake/var/lib/dpkg/updates" "$fake/var/lib/dpkg/triggers"
touch "$fake/var/lib/dpkg/status"
asRoot=()
[ "$(id -u)" -eq 0 ] || asRoot=(--force-not-root --force-script-chrootless)
dpkg --root="$fake" --log=/dev/null "${asRoot[@]}" --force-depends -i "$deb" >"$work/dpkg.log" 2>&1 ||
  fail "dpkg -i into a scratch root failed: $(cat "$work/dpkg.log")"
[ -x "$fake/usr/bin/talvoris" ] || fail "installing did not put /usr/bin/talvoris in place"
dpkg --root="$fake" --log=/dev/null "${asRoot[@]}" -r talvoris >"$work/dpkg.log" 2>&1 ||
  fail "dpkg -r in the scratch root failed: $(cat "$work/dpkg.log")"
left="$(cd "$fake" && find . -mindepth 1 ! -path './var' ! -path './var/lib' ! -path './var/lib/dpkg' \
  ! -path './var/lib/dpkg/*')"
[ -z "$left" ] || fail "removing the package left behind: $left"

# The packaged files work.
env -u DISPLAY -u WAYLAND_DISPLAY "$work/root/usr/bin/talvoris" --version >"$work/version" ||
  fail "the packaged program does not answer --version"
[ "$(cat "$work/version")" = "talvoris $version" ] || fail "--version says: $(cat "$work/version")"
MANWIDTH=80 LC_ALL=C.UTF-8 man --warnings -l "$work/root/usr/share/man/man1/talvoris.1.gz" \
  >"$work/man.txt" 2>"$work/man.err" || fail "the packaged manual page does not render"
[ ! -s "$work/man.err" ] || fail "the packaged manual page: $(cat "$work/man.err")"
grep -q -- "--autostart" "$work/man.txt" || fail "the packaged manual page lacks --autostart"
desktop-file-validate "$work/root/usr/share/applications/net.veltrona.Talvoris.desktop" ||
  fail "desktop-file-validate rejects the desktop entry"
appstreamcli validate --no-net "$work/root/usr/share/metainfo/net.veltrona.Talvoris.metainfo.xml" ||
  fail "appstreamcli rejects the metainfo"
unit="$work/root/usr/lib/systemd/user/talvoris.service"
grep -qx 'ExecStart=/usr/bin/talvoris --service' "$unit" ||
  fail "the user unit does not start /usr/bin/talvoris --service: $(grep ExecStart "$unit")"
grep -qx 'BusName=net.veltrona.Talvoris' "$unit" || fail "the user unit names no bus name"
echo "package $deb: $(wc -l <"$work/files") paths under /usr, Depends computed, removal leaves nothing"
