#!/usr/bin/env bash
# Builds the Debian package of Talvoris (Release, for this machine's Debian)
# into build-deb/talvoris_<version>_<arch>.deb, with its debug symbols in the
# automatic talvoris-dbgsym_<version>_<arch>.deb beside it, and checks it with
# lintian.
# The build runs on a fresh copy of the source in build-deb/, so the work
# tree stays clean; compiler results are reused through ccache when present.
#
#   bash scripts/package.sh
#   TALVORIS_SKIP_LINTIAN=1 bash scripts/package.sh   # build only
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT="$PWD"

bash scripts/deps.sh package

version="$(sed -n 's/^project(Talvoris VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)"
changelogVersion="$(dpkg-parsechangelog -S Version)"
if [ "$version" != "$changelogVersion" ]; then
  echo "debian/changelog is at $changelogVersion but CMakeLists.txt at $version:" \
    "add a changelog entry (dch -v $version)" >&2
  exit 1
fi
arch="$(dpkg --print-architecture)"
OUT="$ROOT/build-deb"
SRC="$OUT/talvoris-$version"

rm -rf "$SRC" "$OUT"/talvoris_*
mkdir -p "$SRC"
tar -C "$ROOT" --exclude='./build*' --exclude='./.git' --exclude='./fuzz-out' \
  --exclude='./.cache' -cf - . | tar -C "$SRC" -xf -

extra=""
if command -v ccache >/dev/null; then
  # debhelper gives the build a home folder of its own: name the cache outright.
  CCACHE_DIR="${CCACHE_DIR:-$(ccache --get-config cache_dir)}"
  export CCACHE_DIR
  extra="-DCMAKE_CXX_COMPILER_LAUNCHER=ccache"
fi

start=$SECONDS
(
  cd "$SRC"
  DEB_BUILD_OPTIONS="nocheck parallel=$(nproc)" TALVORIS_CMAKE_EXTRA="$extra" \
    dpkg-buildpackage -b -us -uc
) >"$OUT/build.log" 2>&1 || { tail -n 60 "$OUT/build.log"; echo "package build failed; see $OUT/build.log" >&2; exit 1; }

deb="$OUT/talvoris_${version}_${arch}.deb"
if [ ! -f "$deb" ]; then
  echo "expected $deb, found: $(ls "$OUT")" >&2
  exit 1
fi
echo "Built $deb in $((SECONDS - start)) s (log: $OUT/build.log)"
dpkg-deb --field "$deb" Package Version Architecture Depends

if [ "${TALVORIS_SKIP_LINTIAN:-0}" != 1 ]; then
  echo "== lintian"
  # lintian notes when it runs as root (as CI does); that is not about the package.
  lintian --pedantic --display-info --fail-on error "$deb" 2> >(grep -v 'running with root privileges' >&2)
fi
