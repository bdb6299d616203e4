#!/usr/bin/env bash
# Whole-process zembo-cli convert against srec_cat on the same input files,
# as the median of paired runs (the two tools alternate who goes first).
#
#   bench/compare_srec_cat.sh [RUNS]      (default 11)
#
# ZEMBO_CLI names the program (default build/bin/zembo-cli). Each tool is
# measured in CPU time (user + system, start-up and exit included), which a
# busy machine disturbs far less than wall time; one sample is the mean of
# REPS runs in a row, as the shell reports CPU time in whole milliseconds.
# The goal is a median ratio (srec_cat CPU time / zembo-cli CPU time) of at
# least the case's goal; the script exits with 1 when a case misses it, or
# when zembo-cli loads a GUI library. The wall-time ratio is shown beside
# it: zembo-cli's save waits for the file to reach the disk (fsync of the
# file and of its folder), srec_cat's does not.
#
# The cases:
#   1. 1 MiB image as Intel HEX -> Motorola S2 (goal 5)
#   2. 16 MiB binary -> Intel HEX (goal 5)
#   3. Intel HEX -> Tektronix extended (goal 1). Our Tektronix writers refuse
#      images beyond 0xFFFF, so this case converts the largest image they
#      take, 64 KiB: start-up weighs most here.
# The Intel HEX inputs are written by srec_cat, so both tools read the same
# text. Each pair's outputs are compared with srec_cmp.
set -euo pipefail
cd "$(dirname "$0")/.."

runs=${1:-11}
cli=${ZEMBO_CLI:-build/bin/zembo-cli}
if [ ! -x "$cli" ]; then
  echo "zembo-cli not found at $cli (build it, or set ZEMBO_CLI)" >&2
  exit 2
fi
for tool in srec_cat srec_cmp; do
  if ! command -v "$tool" >/dev/null; then
    echo "$tool is not installed (Debian package srecord)" >&2
    exit 2
  fi
done

status=0
# What goes wrong inside a timed run, past the capture of its times.
exec 3>&2
if command -v ldd >/dev/null && ldd "$cli" | grep -E 'libQt[56](Gui|Widgets)|libGL\.' >/dev/null; then
  echo "zembo-cli loads GUI libraries:" >&2
  ldd "$cli" | grep -E 'libQt[56](Gui|Widgets)|libGL\.' >&2
  status=1
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

head -c $((1 << 20)) /dev/urandom >"$work/1m.bin"
head -c $((16 << 20)) /dev/urandom >"$work/16m.bin"
head -c $((1 << 16)) /dev/urandom >"$work/64k.bin"
srec_cat "$work/1m.bin" -binary -o "$work/1m.hex" -intel
srec_cat "$work/64k.bin" -binary -o "$work/64k.hex" -intel

now() { date +%s%N; }

# REPS timed runs of a command: "WALL CPU", each the mean per run in
# milliseconds with two decimals.
timed() {
  local reps=$1 t0 t1 cpu
  shift
  local TIMEFORMAT='%3U %3S'
  t0=$(now)
  cpu=$({ time for ((k = 0; k < reps; k++)); do
    "$@" >/dev/null 2>"$work/err" || {
      echo "failed: $*" >&3
      cat "$work/err" >&3
      exit 1
    }
  done; } 2>&1) || exit 1
  t1=$(now)
  awk -v w=$(((t1 - t0) / 1000)) -v c="$cpu" -v n="$reps" \
    'BEGIN { split(c, a, " "); printf "%.2f %.2f", w / 1000 / n, (a[1] + a[2]) * 1000 / n }'
}

median() { sort -g | awk '{ a[NR] = $1 } END { if (NR % 2) print a[(NR + 1) / 2]; else printf "%.2f\n", (a[NR / 2] + a[NR / 2 + 1]) / 2 }'; }

# compare NAME GOAL REPS "ZEMBO ARGS" "SREC ARGS" OUR_OUT "FORMAT" SREC_OUT "FORMAT [FILTER]"
compare() {
  local name=$1 goal=$2 reps=$3 ours=$4 theirs=$5 ourOut=$6 ourFmt=$7 theirOut=$8 theirFmt=$9
  local z s
  : >"$work/z"
  : >"$work/s"
  : >"$work/r"
  : >"$work/w"
  for ((i = 0; i < runs; i++)); do
    if ((i % 2 == 0)); then
      # shellcheck disable=SC2086
      z=$(timed "$reps" "$cli" $ours)
      # shellcheck disable=SC2086
      s=$(timed "$reps" srec_cat $theirs)
    else
      # shellcheck disable=SC2086
      s=$(timed "$reps" srec_cat $theirs)
      # shellcheck disable=SC2086
      z=$(timed "$reps" "$cli" $ours)
    fi
    echo "${z#* }" >>"$work/z"
    echo "${s#* }" >>"$work/s"
    awk -v s="${s#* }" -v z="${z#* }" 'BEGIN { printf "%.2f\n", s / z }' >>"$work/r"
    awk -v s="${s% *}" -v z="${z% *}" 'BEGIN { printf "%.2f\n", s / z }' >>"$work/w"
  done
  # shellcheck disable=SC2086
  if ! srec_cmp "$ourOut" $ourFmt "$theirOut" $theirFmt >/dev/null 2>"$work/err"; then
    echo "outputs differ for $name:" >&2
    cat "$work/err" >&2
    status=1
  fi
  local zm sm rm wm verdict
  zm=$(median <"$work/z")
  sm=$(median <"$work/s")
  rm=$(median <"$work/r")
  wm=$(median <"$work/w")
  if awk -v r="$rm" -v g="$goal" 'BEGIN { exit !(r >= g) }'; then
    verdict="ok"
  else
    verdict="BELOW GOAL"
    status=1
  fi
  printf '%-34s %10s %10s %8sx %5sx %8sx  %s\n' "$name" "$zm" "$sm" "$rm" "$goal" "$wm" "$verdict"
}

printf '%-34s %10s %10s %9s %6s %9s\n' "case ($runs paired runs, CPU ms)" "zembo-cli" "srec_cat" \
  "ratio" "goal" "wall"
compare "1 MiB Intel HEX -> S2" 5 3 \
  "convert $work/1m.hex $work/z1.s28 --from intel --to s2" \
  "$work/1m.hex -intel -o $work/s1.s28 -motorola -address-length=3" \
  "$work/z1.s28" "-motorola" "$work/s1.s28" "-motorola"
# The 16 MiB binary loads whole; srec_cmp compares every byte.
compare "16 MiB binary -> Intel HEX" 5 1 \
  "convert $work/16m.bin $work/z2.hex --from bin --to intel" \
  "$work/16m.bin -binary -o $work/s2.hex -intel" \
  "$work/z2.hex" "-intel" "$work/s2.hex" "-intel"
compare "64 KiB Intel HEX -> Tektronix ext." 1 10 \
  "convert $work/64k.hex $work/z3.tex --from intel --to tek-ext" \
  "$work/64k.hex -intel -o $work/s3.tex -tektronix-extended" \
  "$work/z3.tex" "-tektronix-extended" "$work/s3.tex" "-tektronix-extended"
exit $status
