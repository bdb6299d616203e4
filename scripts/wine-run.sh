#!/usr/bin/env bash
# Runs a Windows program under wine: CMake's CMAKE_CROSSCOMPILING_EMULATOR
# for the Windows build, so ctest and gtest_discover_tests reach the test
# programs through it.
#
#   scripts/wine-run.sh PROGRAM.exe [ARGUMENTS...]
#
# A wine prefix costs 10-20 s to create: one is shared by everything that
# runs with the same WINEPREFIX. scripts/test.sh --windows makes one for the
# whole ctest run; without it, the prefix is kept under the cache folder and
# reused.
set -euo pipefail
if [ -z "${WINEPREFIX:-}" ]; then
    WINEPREFIX="${ZEMBO_CACHE:-$HOME/.cache/zembo}/wine-prefix"
fi
export WINEPREFIX
mkdir -p "$WINEPREFIX"
# No debugger messages, and no questions to install Mono or Gecko.
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
exec wine "$@"
