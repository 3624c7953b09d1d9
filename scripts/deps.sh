#!/usr/bin/env bash
# Installs the Debian packages Talvoris needs to build, run and test.
# Idempotent: when everything is present it only checks and returns.
#
#   bash scripts/deps.sh            # everything: build, run, test, package
#   bash scripts/deps.sh package    # only what scripts/package.sh needs
set -euo pipefail

# The program itself, its manual page, and the Debian package with its checks.
PACKAGE_BUILD=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools libgl-dev libxcb1-dev libcpp-httplib-dev libsystemd-dev help2man
  dpkg-dev debhelper lintian appstream desktop-file-utils
)
if [ "${1:-}" = package ]; then
  PACKAGES=("${PACKAGE_BUILD[@]}")
else
  PACKAGES=(
    "${PACKAGE_BUILD[@]}" qt6-qpa-plugins
    libgtest-dev
    # promtool checks the metrics and the alert rules; a real Prometheus scrapes the service
    prometheus curl
    xvfb xauth dbus dbus-x11 fonts-dejavu-core man-db
    iproute2 x11-apps imagemagick procps libx11-dev libglib2.0-bin faketime xdotool strace clang-format
    at-spi2-core python3-gi gir1.2-atspi-2.0
    # systemd-analyze, which checks the systemd user unit
    systemd
  )
fi
# scripts/screenshot-desktop.sh: a window manager, a tray and a Wayland compositor.
if [ "${TALVORIS_WITH_DESKTOPS:-0}" = 1 ]; then
  PACKAGES+=(openbox trayer weston qt6-wayland)
fi
if [ "${TALVORIS_WITH_FUZZ:-0}" = 1 ]; then
  PACKAGES+=(clang libclang-rt-14-dev)
fi

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  SUDO="sudo"
fi
echo "Installing: ${missing[*]}"
$SUDO apt-get update -q
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
