#!/usr/bin/env bash
# scripts/box-check.sh against zembo-sim, one case of the table below per run:
# a box of each target family passes every step, and a box that differs
# (no target, bootloader, another processor, a read-back or a compare that
# lies) fails the right step with its first difference.
#
#   box_check_test.sh CASE ZEMBO_CLI ZEMBO_SIM
set -euo pipefail

case_name=$1
real_cli=$2
sim=$3
script="$(cd "$(dirname "$0")/../.." && pwd)/scripts/box-check.sh"

work=$(mktemp -d)
sim_pid=""
stop_sim() {
    if [ -n "$sim_pid" ]; then
        kill -TERM "$sim_pid" 2>/dev/null || true
        wait "$sim_pid" 2>/dev/null || true
        sim_pid=""
    fi
}
trap 'stop_sim; rm -rf "$work"' EXIT

# A zembo-cli that passes everything to the real one but one command it
# spoils: the box as the script must not trust it.
fake_cli() {  # KIND
    local fake="$work/fake-cli"
    case "$1" in
        # Every read saves a file with the byte at 0x123 inverted.
        corrupt-read)
            cat >"$fake" <<'EOF'
#!/usr/bin/env bash
"$ZEMBO_REAL_CLI" "$@" || exit $?
if [ "$1" = read ]; then
    byte=$(od -An -tu1 -j 291 -N 1 "$2")
    printf "$(printf '\\%03o' $((byte ^ 255)))" | dd of="$2" bs=1 seek=291 conv=notrunc status=none
fi
EOF
            ;;
        # Every compare reports equal.
        blind-verify)
            cat >"$fake" <<'EOF'
#!/usr/bin/env bash
[ "$1" = verify ] && exit 0
exec "$ZEMBO_REAL_CLI" "$@"
EOF
            ;;
    esac
    chmod +x "$fake"
    echo "$fake"
}
export ZEMBO_REAL_CLI=$real_cli

# CASE: zembo-sim's options | box-check's options | its exit code | lines the
# table must hold, separated by ";" (each matched whole, after the step number)
cli=$real_cli
case "$case_name" in
    # The page family with every step; an 8 KiB part keeps the three full
    # reads short.
    atmega_full)
        sim_args="--processor 20 --fixtures 1 --fixture-type 250"
        check_args="--erase-all-slots"
        want_rc=0
        want_lines="identify  +pass  PROGRTYP 164, PGVERS 30, PGBLVERS 12, FLASHCODE 38, PGFILEANZ 16
target signature  +pass  1E 93 07: ATMEGA 8
program  +pass  7936 bytes as ATMEGA 8
read back  +pass  8192 bytes: the image, then 0xFF
read back erased  +pass  8192 bytes of 0xFF
slots list shows the stored image  +pass  P.: 16 --> BOXCHECK / Vers.: 2
slot empty again  +pass  P.: 16 --> Empty
slots erase-all  +pass  every slot listed empty
DMX frames on and off \(dmx program\)  +pass  device type 250, 1 KiB"
        want_steps=15 ;;
    extended_fuse)
        # A chip with an extended fuse byte: the check hands the program the
        # three fuses it read.
        sim_args="--processor 34"
        check_args="--no-slots --no-dmx"
        want_rc=0
        want_lines="target signature  +pass  1E 95 14: ATMEGA 328
program  +pass  32512 bytes as ATMEGA 328
verify  +pass  target equals the image"
        want_steps=9 ;;
    tiny_family)
        sim_args="--processor 50"
        check_args="--no-slots --no-dmx"
        want_rc=0
        want_lines="target signature  +pass  1E 90 07: ATtiny13
program  +pass  768 bytes as ATtiny13
read back  +pass  1024 bytes: the image, then 0xFF"
        want_steps=9 ;;
    at90s_family)
        sim_args="--processor 2"
        check_args="--no-slots --no-dmx"
        want_rc=0
        want_lines="target signature  +pass  1E 91 01: AT 90S 2313
program  +pass  1792 bytes as AT 90S 2313
read back  +pass  2048 bytes: the image, then 0xFF"
        want_steps=9 ;;
    no_target)
        sim_args="--no-target"
        check_args="--no-dmx"
        want_rc=1
        want_lines="target signature  +FAIL  exit 1: Connection to AVR not ready
program  +skip  no target processor
slots store  +pass  slot 16"
        want_steps=13 ;;
    bootloader)
        sim_args="--start-in-bootloader"
        check_args=""
        want_rc=1
        want_lines="identify  +FAIL  the box runs its bootloader \(PROGRTYP 165\), not its firmware
the target, slot and DMX steps  +skip  no box"
        want_steps=2 ;;
    wrong_processor)
        sim_args="--processor 50"
        check_args="--processor ATmega8 --no-slots --no-dmx"
        want_rc=1
        want_lines="target signature  +FAIL  1E 90 07 is ATtiny13, not ATmega8"
        want_steps=9 ;;
    corrupt_read)
        sim_args="--processor 50"
        check_args="--no-slots --no-dmx"
        cli=$(fake_cli corrupt-read)
        want_rc=1
        # The fill's byte at 0x123 is (291 mod 251) * 97 + 13 mod 256 = 0x35.
        want_lines="read back  +FAIL  at 0x000123: expected 0x35, got 0xCA
read back erased  +FAIL  at 0x000123: expected 0xFF, got 0x00"
        want_steps=9 ;;
    blind_verify)
        sim_args="--processor 50"
        check_args="--no-slots --no-dmx"
        cli=$(fake_cli blind-verify)
        want_rc=1
        want_lines="verify an image that differs  +FAIL  reported equal although byte 0x000180 differs"
        want_steps=9 ;;
    *)
        echo "unknown case $case_name" >&2
        exit 2 ;;
esac

# shellcheck disable=SC2086
"$sim" --link "$work/box" --state "$work/state" $sim_args >/dev/null 2>"$work/sim.err" &
sim_pid=$!
for _ in $(seq 200); do
    [ -e "$work/box" ] && break
    sleep 0.05
done

set +e
# shellcheck disable=SC2086
bash "$script" --port "$work/box" --cli "$cli" --work "$work/check" $check_args \
    >"$work/table" 2>"$work/progress"
rc=$?
set -e
stop_sim

failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}
[ $rc -eq "$want_rc" ] || fail "box-check exited with $rc, expected $want_rc"
steps=$(grep -cE '^ *[0-9]+  ' "$work/table" || true)
[ "$steps" -eq "$want_steps" ] || fail "$steps steps in the table, expected $want_steps"
while IFS= read -r line; do
    grep -qxE " *[0-9]+  $line" "$work/table" || fail "no line '$line'"
done <<<"$want_lines"
if [ "$want_rc" -eq 0 ] && grep -qE '^ *[0-9]+  .*  (FAIL|skip)  ' "$work/table"; then
    fail "a step failed or was skipped"
fi

# What the virtual box holds afterwards, as its own state files tell it.
if [ "$case_name" = atmega_full ]; then
    # The last target step erased the flash.
    if [ -n "$(tr -d '\377' <"$work/state/target-flash.bin" | head -c 1)" ]; then
        fail "the target flash is not erased at the end"
    fi
    # The fixture took the image sent over DMX.
    srec_cat "$work/check/dmx.hex" -intel -o "$work/dmx.bin" -binary
    cmp -n "$(stat -c %s "$work/dmx.bin")" "$work/dmx.bin" "$work/state/fixture-1-flash.bin" ||
        fail "the fixture's flash does not hold the image sent over DMX"
fi

if [ $failures -ne 0 ]; then
    echo "--- table" >&2
    cat "$work/table" >&2
    exit 1
fi
