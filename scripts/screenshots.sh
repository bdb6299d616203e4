#!/usr/bin/env bash
# Shows the window program's windows under a virtual X server, against the
# virtual box, and saves them as PNG files in docs/screenshots/.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
build=${ZEMBO_BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=${ZEMBO_BUILD_TYPE:-Release}
cmake --build "$build" --target zembo-screenshots --parallel "$(nproc)"
mkdir -p docs/screenshots
QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1280x1024x24" \
  "$build/bin/zembo-screenshots" docs/screenshots
ls -l docs/screenshots
# The fader desk (its faders moved, the virtual box's frame following) and
# the signature patcher in both modes are taken by their own window tests.
ZEMBO_BUILD_DIR="$build" bash scripts/screenshot_desk.sh
ZEMBO_BUILD_DIR="$build" bash scripts/screenshot_patcher.sh
# The DMX input window, a universe arriving by sACN on the loopback; its
# window test takes it (ui_tests was built for the desk's picture).
ZEMBO_SCREENSHOT_DIR="$PWD/docs/screenshots" QT_QPA_PLATFORM=offscreen \
  "$build/bin/ui_tests" --gtest_filter='DmxInputWindow.Screenshot'
