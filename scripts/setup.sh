#!/usr/bin/env bash
# Installs the Debian packages the project builds and tests with, only those
# that are missing, so a second run costs a few dpkg queries and nothing else.
#
#   scripts/setup.sh [--windows] [PACKAGE...]
#
# --windows: also what the Windows build takes (scripts/test.sh --windows):
# the mingw-w64 cross compiler, wine to run its programs, GoogleTest's
# source, and tcl for making SQLite's amalgamation.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config git
  clang-format dpkg-dev
  qt6-base-dev qt6-serialport-dev libgl-dev
  libftdi1-dev libusb-1.0-0-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libcli11-dev nlohmann-json3-dev
  srecord
  libsqlite3-dev libpq-dev postgresql
  gcc-avr avr-libc binutils-avr simavr python3
  clang libclang-rt-dev
  xvfb xauth
  fonts-liberation
  ola
)
# --windows brings what the Windows build takes; any other argument is a
# further package a stage needs (the window program's Windows stage names its
# own).
for arg in "$@"; do
  case "$arg" in
    --windows) packages+=(g++-mingw-w64-x86-64-posix mingw-w64-tools wine64 wine googletest tcl) ;;
    *) packages+=("$arg") ;;
  esac
done

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
sudo=""
if [ "$(id -u)" -ne 0 ]; then
  sudo="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update
$sudo apt-get install -y --no-install-recommends "${missing[@]}"
