#!/usr/bin/env bash
# lintian finds no error and no warning in the Debian package that
# scripts/package.sh built; what it says is printed either way.
#
#   run_lintian.sh DEB_DIR VERSION
set -euo pipefail
deb="$1/talvoris_${2}_$(dpkg --print-architecture).deb"
[ -f "$deb" ] || { echo "FAIL: no package at $deb: build it with bash scripts/package.sh" >&2; exit 1; }
command -v lintian >/dev/null || { echo "FAIL: lintian is not installed (bash scripts/deps.sh)" >&2; exit 1; }
# lintian warns when run as root, which CI does; that note is not about the package.
lintian --fail-on error,warning --display-info "$deb" 2> >(grep -v 'running with root privileges' >&2)
echo "lintian: no errors or warnings in $deb"
