#!/usr/bin/env bash
# lintian, pedantic tags included, finds nothing at all to say about the
# Debian package that scripts/package.sh built, nor about its debug symbol
# package; what it says is printed either way.
#
#   run_lintian.sh DEB_DIR VERSION
set -euo pipefail
arch="$(dpkg --print-architecture)"
deb="$1/talvoris_${2}_${arch}.deb"
dbgsym="$1/talvoris-dbgsym_${2}_${arch}.deb"
for f in "$deb" "$dbgsym"; do
  [ -f "$f" ] || { echo "FAIL: no package at $f: build it with bash scripts/package.sh" >&2; exit 1; }
done
command -v lintian >/dev/null || { echo "FAIL: lintian is not installed (bash scripts/deps.sh)" >&2; exit 1; }
# lintian warns when run as root, which CI does; that note is not about the package.
lintian --pedantic --display-info --fail-on error,warning,info,pedantic "$deb" "$dbgsym" \
  2> >(grep -v 'running with root privileges' >&2)
echo "lintian --pedantic: nothing to say about $deb and $dbgsym"
