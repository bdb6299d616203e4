#!/usr/bin/env bash
# Sets up what is missing, checks that the C++ sources are formatted as
# .clang-format says, builds everything with warnings as errors and runs every
# test (the Debian package and the box check against zembo-sim among them).
#
#   scripts/test.sh [--sanitize] [CTEST ARGUMENTS...]
#
# --sanitize then builds the test programs of the layers without Qt again
# with AddressSanitizer and UndefinedBehaviorSanitizer (in build-asan, or
# $ZEMBO_SANITIZE_BUILD_DIR) and runs their tests there; the CI does this.
# Other arguments go to ctest, in both passes.
set -euo pipefail
cd "$(dirname "$0")/.."

sanitize=0
ctest_args=()
for arg in "$@"; do
    case "$arg" in
        --sanitize) sanitize=1 ;;
        *) ctest_args+=("$arg") ;;
    esac
done

bash scripts/setup.sh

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
export QT_QPA_PLATFORM=offscreen

build=${ZEMBO_BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=${ZEMBO_BUILD_TYPE:-Release} -DZEMBO_WERROR=ON
cmake --build "$build" --parallel "$jobs"
ctest --test-dir "$build" --output-on-failure --parallel "$jobs" ${ctest_args[@]+"${ctest_args[@]}"}

if [ $sanitize -eq 1 ]; then
    asan=${ZEMBO_SANITIZE_BUILD_DIR:-build-asan}
    # The libraries' own tests, the in-process runs against the virtual box
    # and the readers' fuzz replays. zembo-cli's tests, the box check and the
    # tests over the Qt serial port stay in the first pass: building them
    # again would cost about as much as the whole first build.
    targets=(core_tests formats_tests link_tests protocol_tests operations_tests desk_tests
             patcher_tests sim_tests e2e_tests station_tests station_database_tests
             station_lane_tests
             fuzz_intel_hex fuzz_motorola fuzz_tektronix fuzz_tektronix_ext fuzz_hex_dump
             fuzz_binary fuzz_elf)
    if [ -n "${ZEMBO_SANITIZE_TARGETS:-}" ]; then
        read -r -a targets <<<"$ZEMBO_SANITIZE_TARGETS"
    fi
    echo "Building and testing ${targets[*]} with AddressSanitizer and UndefinedBehaviorSanitizer in $asan"
    # -Og with assertions on: fast enough for the tests, and about half the
    # compile time of -O1 on the test programs.
    cmake -S . -B "$asan" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS_RELEASE=-Og \
        -DZEMBO_WERROR=ON -DZEMBO_SANITIZE=ON -DZEMBO_BUILD_GUI=OFF -DZEMBO_BUILD_BENCH=OFF
    cmake --build "$asan" --parallel "$jobs" --target "${targets[@]}"
    # Any report fails its test: UBSan stops at the first (the build says
    # -fno-sanitize-recover), ASan and LeakSanitizer always do. The programs
    # not built here register as *_NOT_BUILT, the tests of zembo-cli as label
    # cli.
    export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1}
    export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
    ctest --test-dir "$asan" --output-on-failure --parallel "$jobs" -E '_NOT_BUILT$' -LE '^cli$' \
        ${ctest_args[@]+"${ctest_args[@]}"}
fi
