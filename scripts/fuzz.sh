#!/usr/bin/env bash
# Fuzzes the image file readers with libFuzzer under AddressSanitizer and
# UndefinedBehaviorSanitizer, one target after the other.
#
#   scripts/fuzz.sh [SECONDS] [TARGET...]
#
# SECONDS is the time per target (default 300). TARGETs are any of
# intel_hex motorola tektronix tektronix_ext hex_dump binary elf artnet sacn
# (default all).
# Each target starts from a copy of fuzz/seeds/TARGET and keeps its corpus
# in $build/corpus/TARGET between runs; a crash leaves its input in
# $build/artifacts/TARGET and ends the script with exit code 1. Put such an
# input in fuzz/regressions/TARGET once fixed, so the tests replay it.
# Environment: ZEMBO_FUZZ_BUILD_DIR (default build-fuzz), ZEMBO_JOBS (build
# jobs, default 2).
set -euo pipefail
cd "$(dirname "$0")/.."

all=(intel_hex motorola tektronix tektronix_ext hex_dump binary elf artnet sacn)
secs=${1:-300}
if [ $# -gt 0 ]; then
  shift
fi
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  targets=("${all[@]}")
fi

build=${ZEMBO_FUZZ_BUILD_DIR:-build-fuzz}
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DZEMBO_FUZZ=ON -DZEMBO_SANITIZE=ON -DZEMBO_BUILD_TESTS=OFF -DZEMBO_BUILD_BENCH=OFF \
  -DZEMBO_BUILD_GUI=OFF >/dev/null
names=()
for t in "${targets[@]}"; do
  names+=("fuzz_$t")
done
cmake --build "$build" --parallel "${ZEMBO_JOBS:-2}" --target "${names[@]}"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}

status=0
summary=()
for t in "${targets[@]}"; do
  corpus="$build/corpus/$t"
  artifacts="$build/artifacts/$t"
  log="$build/logs/$t.log"
  mkdir -p "$corpus" "$artifacts" "$(dirname "$log")"
  cp -n fuzz/seeds/"$t"/* "$corpus"/ 2>/dev/null || true
  echo "== $t: ${secs}s"
  set +e
  "$build/bin/fuzz_$t" "$corpus" -max_total_time="$secs" -print_final_stats=1 \
    -dict="fuzz/dicts/$t.dict" -max_len=4096 -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix="$artifacts/" >"$log" 2>&1
  rc=$?
  set -e
  execs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || true)
  last=$(grep -E '^#[0-9]+' "$log" | tail -1 || true)
  cov=$(echo "$last" | grep -o 'cov: [0-9]*' || true)
  ft=$(echo "$last" | grep -o 'ft: [0-9]*' || true)
  corp=$(echo "$last" | grep -o 'corp: [0-9]*/[0-9a-zA-Z]*' || true)
  if [ $rc -eq 0 ]; then
    result="clean"
  else
    result="FAILED (exit $rc, see $log and $artifacts)"
    status=1
  fi
  line="$t: ${secs}s, ${execs:-?} execs, ${cov:-cov: ?}, ${ft:-ft: ?}, ${corp:-corp: ?}, $result"
  echo "$line"
  summary+=("$line")
done

echo
echo "Summary:"
printf '  %s\n' "${summary[@]}"
exit $status
