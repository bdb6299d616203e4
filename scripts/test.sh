#!/usr/bin/env bash
# Sets up what is missing, checks that the C++ sources are formatted as
# .clang-format says, builds everything with warnings as errors and runs every
# test (the Debian package and the box check against zembo-sim among them).
#
#   scripts/test.sh [--sanitize | --windows [--gui]] [CTEST ARGUMENTS...]
#
# --sanitize (the CI) builds the test programs of the layers without Qt with
# clang, AddressSanitizer and UndefinedBehaviorSanitizer instead (in
# build-asan, or $ZEMBO_SANITIZE_BUILD_DIR) and runs their tests there; the
# first pass then leaves them out, so every test runs once.
# --windows runs the Windows stage instead of the Linux passes: it
# cross-builds zembo-cli.exe and the test programs without Qt with mingw-w64
# (in build-win, or $ZEMBO_WINDOWS_BUILD_DIR) and runs the tests under wine,
# all in one wine prefix made for the run.
# --windows --gui then also builds the window program for Windows with a Qt
# built for it (scripts/build-qt-windows.sh, cached outside the clone) and runs its
# window tests and the zip's check under wine (scripts/windows-gui.sh); the
# CI leaves it out, as the first Qt build costs a quarter of an hour.
# Other arguments go to ctest, in every pass.
set -euo pipefail
cd "$(dirname "$0")/.."

sanitize=0
windows=0
gui=0
ctest_args=()
for arg in "$@"; do
    case "$arg" in
        --sanitize) sanitize=1 ;;
        --windows) windows=1 ;;
        --gui) gui=1 ;;
        *) ctest_args+=("$arg") ;;
    esac
done

if [ $gui -eq 1 ] && [ $windows -eq 0 ]; then
    echo "--gui is the window program's Windows stage: it goes with --windows" >&2
    exit 2
fi

if [ $windows -eq 1 ]; then
    bash scripts/setup.sh --windows
else
    bash scripts/setup.sh
fi

# The C++ sources of the checkout: git's list when there is one, else every
# file outside the build folders.
cxx_sources() {
    if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
        git ls-files -z -- '*.cpp' '*.h'
    else
        find . \( -path './build*' -o -path './.git' -o -path './out' \) -prune -o \
            \( -name '*.cpp' -o -name '*.h' \) -print0
    fi
}
echo "Checking the format of the C++ sources (clang-format --dry-run)"
if ! cxx_sources | xargs -0 clang-format --dry-run -Werror; then
    echo "Some sources are not formatted: run clang-format -i on the files above." >&2
    exit 1
fi

jobs=$(nproc)
# Most of the tests' time is waiting on a virtual box paced at the real baud
# rate, not work: three at a time per core roughly halves a pass.
test_jobs=$((jobs * 3))
export QT_QPA_PLATFORM=offscreen

windows_stage() {
    local start=$SECONDS
    local sqlite
    sqlite=$(bash scripts/windows-deps.sh)
    local win=${ZEMBO_WINDOWS_BUILD_DIR:-build-win}
    local launcher=()
    if command -v ccache >/dev/null; then
        launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
    fi
    # The virtual box that zembo-cli.exe reaches through a wine COM port is
    # a Linux program: the Linux build's, made here when it is missing.
    local native=${ZEMBO_BUILD_DIR:-build}
    local sim=()
    if { [ -f "$native/CMakeCache.txt" ] ||
         cmake -S . -B "$native" -G Ninja -DCMAKE_BUILD_TYPE=${ZEMBO_BUILD_TYPE:-Release} \
             -DZEMBO_WERROR=ON ${launcher[@]+"${launcher[@]}"}; } &&
       cmake --build "$native" --parallel "$jobs" --target zembo-sim; then
        sim=(-DZEMBO_NATIVE_SIM="$PWD/$native/bin/zembo-sim")
    else
        echo "No native zembo-sim: zembo-cli.exe's cases on a wine COM port are left out" >&2
    fi
    cmake -S . -B "$win" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
        -DCMAKE_BUILD_TYPE=${ZEMBO_BUILD_TYPE:-Release} -DZEMBO_WERROR=ON \
        -DZEMBO_SQLITE_AMALGAMATION="$sqlite" ${launcher[@]+"${launcher[@]}"} ${sim[@]+"${sim[@]}"}
    cmake --build "$win" --parallel "$jobs"
    # One wine prefix for the whole run: making one costs 10-20 s. A
    # wineserver kept alive meanwhile saves each test program's start; it is
    # started first, as one already running (wineboot's, for a few seconds
    # after it ends) refuses to be made persistent.
    WINEPREFIX=$(mktemp -d "${TMPDIR:-/tmp}/zembo-wine.XXXXXX")
    export WINEPREFIX WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
    trap 'wineserver -k >/dev/null 2>&1 || true; rm -rf "$WINEPREFIX"' EXIT
    wineserver -p
    wineboot --init >/dev/null 2>&1
    ctest --test-dir "$win" --output-on-failure --parallel "$test_jobs" -E '_NOT_BUILT$' \
        ${ctest_args[@]+"${ctest_args[@]}"}
    echo "Windows stage: $((SECONDS - start)) s"
}
if [ $windows -eq 1 ]; then
    windows_stage
    if [ $gui -eq 1 ]; then
        bash scripts/windows-gui.sh ${ctest_args[@]+"${ctest_args[@]}"}
    fi
    exit 0
fi

# The libraries' own tests, the in-process runs against the virtual box and
# the readers' fuzz replays. zembo-cli's tests, the box check and the tests
# over the Qt serial port stay in the first pass: the sanitizer pass builds
# neither Qt nor zembo-cli.
sanitized=(core_tests formats_tests link_tests protocol_tests operations_tests desk_tests
           patcher_tests sim_tests e2e_tests station_tests station_database_tests
           station_lane_tests dmxnet_tests
           fuzz_intel_hex fuzz_motorola fuzz_tektronix fuzz_tektronix_ext fuzz_hex_dump
           fuzz_binary fuzz_elf fuzz_artnet fuzz_sacn)
if [ -n "${ZEMBO_SANITIZE_TARGETS:-}" ]; then
    read -r -a sanitized <<<"$ZEMBO_SANITIZE_TARGETS"
fi
left_out=""
if [ $sanitize -eq 1 ]; then
    left_out=$(IFS=';' && echo "${sanitized[*]}")
fi

build=${ZEMBO_BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=${ZEMBO_BUILD_TYPE:-Release} -DZEMBO_WERROR=ON \
    -DZEMBO_SANITIZER_PASS_PROGRAMS="$left_out"
cmake --build "$build" --parallel "$jobs"
ctest --test-dir "$build" --output-on-failure --parallel "$test_jobs" -E '_NOT_BUILT$' \
    ${ctest_args[@]+"${ctest_args[@]}"}

if [ $sanitize -eq 1 ]; then
    asan=${ZEMBO_SANITIZE_BUILD_DIR:-build-asan}
    echo "Building and testing ${sanitized[*]} with clang, AddressSanitizer and UndefinedBehaviorSanitizer in $asan"
    # clang: a second compiler's warnings, and about half GCC's compile time
    # for these programs under the sanitizers. The libraries at -Og with
    # assertions on; the test programs are at -O0 in every build.
    cmake -S . -B "$asan" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_CXX_FLAGS_RELEASE=-Og -DZEMBO_WERROR=ON -DZEMBO_SANITIZE=ON \
        -DZEMBO_BUILD_GUI=OFF -DZEMBO_BUILD_BENCH=OFF -DZEMBO_SANITIZER_PASS_PROGRAMS=
    cmake --build "$asan" --parallel "$jobs" --target "${sanitized[@]}"
    # Any report fails its test: UBSan stops at the first (the build says
    # -fno-sanitize-recover), ASan and LeakSanitizer always do. The programs
    # not built here register as *_NOT_BUILT, the tests of zembo-cli as label
    # cli.
    export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1}
    export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
    ctest --test-dir "$asan" --output-on-failure --parallel "$test_jobs" -E '_NOT_BUILT$' -LE '^cli$' \
        ${ctest_args[@]+"${ctest_args[@]}"}
fi
