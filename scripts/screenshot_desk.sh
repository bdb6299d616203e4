#!/usr/bin/env bash
# Takes the picture of the fader desk against the virtual box
# (docs/screenshots/fader_desk.png), offscreen.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${ZEMBO_BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=${ZEMBO_BUILD_TYPE:-Release} >/dev/null
cmake --build "$build" --target ui_tests --parallel "$(nproc)"
mkdir -p docs/screenshots
ZEMBO_SCREENSHOT_DIR="$PWD/docs/screenshots" QT_QPA_PLATFORM=offscreen \
  "$build/bin/ui_tests" --gtest_filter='DeskScreenshot.*'
echo "docs/screenshots/fader_desk.png"
