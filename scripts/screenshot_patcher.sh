#!/usr/bin/env bash
# Pictures of the signature patcher (a file loaded, static and dynamic) and
# of its help window, in the program's font, into docs/screenshots/.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${ZEMBO_BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=${ZEMBO_BUILD_TYPE:-Release} >/dev/null
cmake --build "$build" --target ui_tests
mkdir -p docs/screenshots
QT_QPA_PLATFORM=offscreen ZEMBO_SCREENSHOT_DIR="$PWD/docs/screenshots" \
  "$build/bin/ui_tests" --gtest_filter='PatcherScreenshots.*'
