#!/usr/bin/env bash
# Sets up what is missing, builds everything and starts the window program;
# until it exists, lists what was built.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
build=${ZEMBO_BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=${ZEMBO_BUILD_TYPE:-Release}
cmake --build "$build" --parallel "$(nproc)"
if [ -x "$build/bin/zembo" ]; then
  exec "$build/bin/zembo" "$@"
fi
echo "Built programs (in $build/bin):"
for p in "$build"/bin/zembo*; do
  [ -x "$p" ] && echo "  $(basename "$p")"
done
echo "Try: $build/bin/zembo-cli --help"
