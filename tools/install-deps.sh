#!/usr/bin/env bash
# Installs everything that building, running and testing Kloverta needs on a
# fresh Debian 12 machine. Run as root. Safe to run again.
set -euo pipefail

if [ "$(id -u)" -ne 0 ]; then
  echo "install-deps.sh: run as root (for example: sudo $0)" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive

changed=0
# Wine runs the 32-bit Windows build; its 32-bit half needs the i386 architecture.
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  dpkg --add-architecture i386
  changed=1
fi
# libpng for the Windows build is compiled from Debian's own source package.
if ! grep -rqs '^Types:.*deb-src' /etc/apt/sources.list.d/ && ! grep -qs '^deb-src' /etc/apt/sources.list; then
  if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    sed -i 's/^Types: deb$/Types: deb deb-src/' /etc/apt/sources.list.d/debian.sources
  else
    sed -n 's/^deb /deb-src /p' /etc/apt/sources.list >> /etc/apt/sources.list
  fi
  changed=1
fi

stamp=/var/lib/apt/periodic/kloverta-update-stamp
if [ "$changed" = 1 ] || [ ! -f "$stamp" ]; then
  apt-get update
  mkdir -p "$(dirname "$stamp")" && touch "$stamp"
fi

packages=(
  # build
  build-essential cmake ninja-build pkg-config git python3 dpkg-dev
  # Linux program
  libgtk-3-dev libwebkit2gtk-4.1-dev libcurl4-openssl-dev libpng-dev zlib1g-dev
  # unit tests, benchmarks, fuzzers
  libgtest-dev libgmock-dev libbenchmark-dev clang libclang-rt-14-dev time
  # the formatting check
  clang-format
  # the start-up benchmark's plain WebKitGTK browser to compare with
  surf
  # desktop tests
  xvfb xauth xdotool x11-utils x11-xserver-utils xclip imagemagick dbus-x11 openbox wmctrl
  python3-gi gir1.2-atspi-2.0
  fonts-dejavu-core at-spi2-core gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-libav
  # the view tests' HTTPS server, with a certificate made for each run
  openssl
  # Windows build, tested under Wine
  g++-mingw-w64-i686 binutils-mingw-w64-i686 libz-mingw-w64-dev wine wine32
  # the .deb and the checks of Debian's own tools on it
  lintian desktop-file-utils appstream
)
apt-get install -y --no-install-recommends "${packages[@]}"
