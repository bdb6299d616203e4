#!/usr/bin/env bash
# Whole-process zembo-cli convert against srec_cat on the same input files,
# as the median of paired runs (the two tools alternate who goes first).
#
#   bench/compare_srec_cat.sh [RUNS]      (default 11)
#
# ZEMBO_CLI names the program (default build/bin/zembo-cli). The goal is a
# median ratio (srec_cat time / zembo-cli time) of at least 5 in each case;
# the script exits with 1 when a case misses it, or when zembo-cli loads a
# GUI library.
#
# The cases:
#   1. 1 MiB image as Intel HEX -> Motorola S2
#   2. 16 MiB binary -> Intel HEX
#   3. Intel HEX -> Tektronix extended. Our Tektronix writers refuse images
#      beyond 0xFFFF, so this case converts the largest image they take,
#      64 KiB.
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

# One timed run of a command, in milliseconds with two decimals.
timed() {
  local t0 t1
  t0=$(now)
  "$@" >/dev/null 2>"$work/err" || {
    echo "failed: $*" >&2
    cat "$work/err" >&2
    exit 1
  }
  t1=$(now)
  echo $(((t1 - t0) / 10000)) | awk '{ printf "%.2f", $1 / 100 }'
}

median() { sort -g | awk '{ a[NR] = $1 } END { if (NR % 2) print a[(NR + 1) / 2]; else printf "%.2f\n", (a[NR / 2] + a[NR / 2 + 1]) / 2 }'; }

# compare NAME "ZEMBO ARGS" "SREC ARGS" OUR_OUT "FORMAT" SREC_OUT "FORMAT [FILTER]"
compare() {
  local name=$1 ours=$2 theirs=$3 ourOut=$4 ourFmt=$5 theirOut=$6 theirFmt=$7
  local z s
  : >"$work/z"
  : >"$work/s"
  : >"$work/r"
  for ((i = 0; i < runs; i++)); do
    if ((i % 2 == 0)); then
      # shellcheck disable=SC2086
      z=$(timed "$cli" $ours)
      # shellcheck disable=SC2086
      s=$(timed srec_cat $theirs)
    else
      # shellcheck disable=SC2086
      s=$(timed srec_cat $theirs)
      # shellcheck disable=SC2086
      z=$(timed "$cli" $ours)
    fi
    echo "$z" >>"$work/z"
    echo "$s" >>"$work/s"
    awk -v s="$s" -v z="$z" 'BEGIN { printf "%.2f\n", s / z }' >>"$work/r"
  done
  # shellcheck disable=SC2086
  if ! srec_cmp "$ourOut" $ourFmt "$theirOut" $theirFmt >/dev/null 2>"$work/err"; then
    echo "outputs differ for $name:" >&2
    cat "$work/err" >&2
    status=1
  fi
  local zm sm rm verdict
  zm=$(median <"$work/z")
  sm=$(median <"$work/s")
  rm=$(median <"$work/r")
  if awk -v r="$rm" 'BEGIN { exit !(r >= 5) }'; then
    verdict="ok"
  else
    verdict="BELOW GOAL"
    status=1
  fi
  printf '%-34s %10s %10s %8sx  %s\n' "$name" "$zm" "$sm" "$rm" "$verdict"
}

printf '%-34s %10s %10s %9s\n' "case ($runs paired runs, ms)" "zembo-cli" "srec_cat" "ratio"
compare "1 MiB Intel HEX -> S2" \
  "convert $work/1m.hex $work/z1.s28 --from intel --to s2" \
  "$work/1m.hex -intel -o $work/s1.s28 -motorola -address-length=3" \
  "$work/z1.s28" "-motorola" "$work/s1.s28" "-motorola"
# Our binary reader stops after 0xFFFFFF bytes; srec_cmp compares those.
compare "16 MiB binary -> Intel HEX" \
  "convert $work/16m.bin $work/z2.hex --from bin --to intel" \
  "$work/16m.bin -binary -o $work/s2.hex -intel" \
  "$work/z2.hex" "-intel" "$work/s2.hex" "-intel -crop 0 0xFFFFFF"
compare "64 KiB Intel HEX -> Tektronix ext." \
  "convert $work/64k.hex $work/z3.tex --from intel --to tek-ext" \
  "$work/64k.hex -intel -o $work/s3.tex -tektronix-extended" \
  "$work/z3.tex" "-tektronix-extended" "$work/s3.tex" "-tektronix-extended"
exit $status
