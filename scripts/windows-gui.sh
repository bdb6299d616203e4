#!/usr/bin/env bash
# The Windows stage of the window program (scripts/test.sh --windows --gui):
# Qt for Windows from the cache (built there first when missing, a quarter
# of an hour on two cores), zembo.exe and its window tests built with it,
# the window tests and the zip's check run under wine in one temporary
# prefix, and the zip left in the build folder.
#
#   scripts/windows-gui.sh [CTEST ARGUMENTS...]
#
# The build folder is build-win-gui (or $ZEMBO_WINDOWS_GUI_BUILD_DIR); it
# shares the compiler cache with the Qt-free Windows stage's.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh g++-mingw-w64-x86-64-posix mingw-w64-tools wine64 wine zip unzip

qt=$(bash scripts/build-qt-windows.sh | tail -n 1)
sqlite=$(bash scripts/windows-deps.sh | tail -n 1)
build=${ZEMBO_WINDOWS_GUI_BUILD_DIR:-build-win-gui}
launcher=()
if command -v ccache >/dev/null; then
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
# Qt's toolchain file lets find_package see the Qt prefix through the
# mingw tree's root path, then reads the project's own.
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZEMBO_WERROR=ON \
    -DCMAKE_TOOLCHAIN_FILE="$qt/lib/cmake/Qt6/qt.toolchain.cmake" \
    -DQT_CHAINLOAD_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64.cmake" \
    -DZEMBO_BUILD_GUI=ON -DZEMBO_SQLITE_AMALGAMATION="$sqlite" "${launcher[@]}"
cmake --build "$build" --parallel "$(nproc)" --target zembo zembo-cli ui_tests

WINEPREFIX=$(mktemp -d)
export WINEPREFIX
# The prefix goes with its server, which outlives the last program a while.
trap 'wineserver -k 2>/dev/null || true; rm -rf "$WINEPREFIX"' EXIT
ctest --test-dir "$build" --output-on-failure -L '^(ui|package)$' \
    ${@+"$@"}
bash packaging/windows_zip.sh "$build" "$build/zembo-windows.zip"
