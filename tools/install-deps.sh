#!/usr/bin/env bash
# Installs what Kloverta needs on a fresh Debian 12 machine, from Debian's own
# archive. Run as root. Safe to run again.
#
#   install-deps.sh         everything: building, running and testing it all,
#                           the Windows build under Wine included
#   install-deps.sh --run   only what building and running the Linux program
#                           (and its offline demo, tools/demo.py) needs
set -euo pipefail

usage() {
  echo "usage: $0 [--run]" >&2
  exit 2
}
only_run=0
case "${1-}" in
  "") ;;
  --run) only_run=1 ;;
  *) usage ;;
esac
[ $# -le 1 ] || usage

if [ "$(id -u)" -ne 0 ]; then
  echo "install-deps.sh: run as root (for example: sudo $0 $*)" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive

# What building and running the Linux program needs.
run_packages=(
  # build
  build-essential cmake ninja-build pkg-config git python3 dpkg-dev
  # Linux program
  libgtk-3-dev libwebkit2gtk-4.1-dev libcurl4-openssl-dev libpng-dev zlib1g-dev
  # playing videos in the view; the demo's film is made with gst-launch-1.0
  gstreamer1.0-tools gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-libav
  # the .deb of it (cpack reads the binaries' types with file)
  file
)

# The rest, for the tests, the benchmarks and the Windows build.
test_packages=(
  # unit tests, benchmarks, fuzzers
  libgtest-dev libgmock-dev libbenchmark-dev clang libclang-rt-14-dev time
  # the formatting check
  clang-format
  # the start-up benchmark's plain WebKitGTK browser to compare with
  surf
  # desktop tests
  xvfb xauth xdotool x11-utils x11-xserver-utils xclip imagemagick dbus-x11 openbox wmctrl
  python3-gi gir1.2-atspi-2.0
  fonts-dejavu-core at-spi2-core
  # the view tests' HTTPS server, with a certificate made for each run
  openssl
  # Windows build, tested under Wine; its resources read back with wrestool
  g++-mingw-w64-i686 binutils-mingw-w64-i686 libz-mingw-w64-dev wine wine32 icoutils
  # the .deb and the checks of Debian's own tools on it (hardening-check is in devscripts)
  lintian desktop-file-utils appstream devscripts
)

changed=0
if [ "$only_run" = 0 ]; then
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
fi

stamp=/var/lib/apt/periodic/kloverta-update-stamp
if [ "$changed" = 1 ] || [ ! -f "$stamp" ]; then
  apt-get update
  mkdir -p "$(dirname "$stamp")" && touch "$stamp"
fi

packages=("${run_packages[@]}")
if [ "$only_run" = 0 ]; then
  packages+=("${test_packages[@]}")
fi
apt-get install -y --no-install-recommends "${packages[@]}"
