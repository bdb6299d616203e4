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
