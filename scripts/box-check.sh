#!/usr/bin/env bash
# Acceptance run for a box: one pass over the box commands through zembo-cli,
# with a pass/fail table that shows the first difference of every failure.
# Meant for the first time a real box is attached (and run in the tests
# against zembo-sim), so it shows in minutes where the box and the virtual
# one part ways.
#
# It overwrites the target's flash (its earlier content is saved first, in
# the work folder) and uses one key slot that it finds empty; everything
# else on the box stays as it was unless --erase-all-slots is given.
set -uo pipefail

usage() {
    cat <<'EOF'
Usage: scripts/box-check.sh --port P [options]

  --port P            the box's port, as zembo-cli takes it (/dev/ttyUSB0, COM1, usb)
  --cli PATH          zembo-cli to use (default: build/bin/zembo-cli, else the one on PATH)
  --processor CODE    the target's processor (default: what its signature names)
  --slot N            the key slot to store into and empty again (default: the
                      highest-numbered empty slot; none empty: the slot steps are skipped)
  --erase-all-slots   also run "slots erase-all", which empties EVERY key slot
  --no-slots          skip the key-slot steps
  --dmx-type N        device type of the image sent over DMX (default 250); fixtures of
                      that type on the line take it
  --no-dmx            skip the DMX step
  --work DIR          keep images, read-backs and outputs in DIR (default: a new
                      folder under /tmp, printed at the end)
  --step-timeout S    give up on a single command after S seconds (default 600)
  --wine              run zembo-cli.exe (--cli, default build-win/bin/zembo-cli.exe)
                      under wine through scripts/wine-run.sh, its paths on wine's Z:
                      drive: a rehearsal of the Windows form with a box behind a wine
                      COM port (a link dosdevices/comN in the wine prefix to its device)

On Windows, run it in Git Bash (or MSYS2), which has bash, cmp, od, stat and
timeout; srec_cat comes from SRecord's Windows release:

  bash scripts/box-check.sh --cli build-win/bin/zembo-cli.exe --port COM3   # or usb

The FTDI chip is reached through FTDI's D2XX driver (ftd2xx.dll, installed
with it); its virtual COM port through the COM port. Git Bash hands the work
folder's paths to zembo-cli.exe as Windows paths.

Exit code: 0 when every step passed or was skipped, 1 when one failed, 2 for a usage error.
EOF
}

here=$(cd "$(dirname "$0")" && pwd)
port=""
cli=""
processor=""
slot=""
erase_all=0
slots=1
dmx_type=250
dmx=1
work=""
step_timeout=600
wine=0

while [ $# -gt 0 ]; do
    case "$1" in
        --port) port=${2:-}; shift 2 ;;
        --cli) cli=${2:-}; shift 2 ;;
        --processor) processor=${2:-}; shift 2 ;;
        --slot) slot=${2:-}; shift 2 ;;
        --erase-all-slots) erase_all=1; shift ;;
        --no-slots) slots=0; shift ;;
        --dmx-type) dmx_type=${2:-}; shift 2 ;;
        --no-dmx) dmx=0; shift ;;
        --work) work=${2:-}; shift 2 ;;
        --step-timeout) step_timeout=${2:-}; shift 2 ;;
        --wine) wine=1; shift ;;
        -h | --help) usage; exit 0 ;;
        *) echo "box-check: unknown option $1" >&2; usage >&2; exit 2 ;;
    esac
done
if [ -z "$port" ]; then
    echo "box-check: --port is required" >&2
    usage >&2
    exit 2
fi
if [ -n "$slot" ] && ! [[ "$slot" =~ ^[0-9]+$ ]]; then
    echo "box-check: --slot takes a number" >&2
    exit 2
fi
if ! [[ "$dmx_type" =~ ^[0-9]+$ ]] || [ "$dmx_type" -gt 255 ]; then
    echo "box-check: --dmx-type takes 0 to 255" >&2
    exit 2
fi
windows=0
case "$(uname -s)" in
    MINGW* | MSYS* | CYGWIN*) windows=1 ;;
esac
if [ -z "$cli" ] && { [ $wine -eq 1 ] || [ $windows -eq 1 ]; }; then
    if [ -f "$here/../build-win/bin/zembo-cli.exe" ]; then
        cli="$here/../build-win/bin/zembo-cli.exe"
    else
        cli=$(command -v zembo-cli.exe || true)
    fi
fi
if [ -z "$cli" ]; then
    if [ -x "$here/../build/bin/zembo-cli" ]; then
        cli="$here/../build/bin/zembo-cli"
    else
        cli=$(command -v zembo-cli || true)
    fi
fi
if [ -z "$cli" ] || { [ $wine -eq 0 ] && [ ! -x "$cli" ]; } || [ ! -f "$cli" ]; then
    echo "box-check: no zembo-cli found; build it or give --cli" >&2
    exit 2
fi
for tool in srec_cat cmp od timeout; do
    if ! command -v "$tool" >/dev/null; then
        echo "box-check: needs $tool (srec_cat: Debian package srecord)" >&2
        exit 2
    fi
done
if [ -z "$work" ]; then
    work=$(mktemp -d /tmp/box-check.XXXXXX)
fi
mkdir -p "$work/data"
work=$(cd "$work" && pwd)

# --- the table ----------------------------------------------------------------

step_no=0
passed=0
failed=0
skipped=0
table=()
record() {  # STATUS STEP DETAIL
    local status=$1 step=$2 detail=${3:-}
    step_no=$((step_no + 1))
    case "$status" in
        pass) passed=$((passed + 1)) ;;
        FAIL) failed=$((failed + 1)) ;;
        skip) skipped=$((skipped + 1)) ;;
    esac
    table+=("$(printf '%2d  %-38s %-4s  %s' "$step_no" "$step" "$status" "$detail")")
    printf '%2d  %-38s %-4s  %s\n' "$step_no" "$step" "$status" "$detail" >&2
}

# Runs zembo-cli once; its outputs land in the work folder, numbered in
# order. Every command gets the work folder's own settings, so the user's
# quick list, history and port table stay untouched.
run_no=0
last_out=""
last_err=""
cli_run() {
    run_no=$((run_no + 1))
    last_out="$work/$(printf '%02d' "$run_no")-$1.out"
    last_err="$work/$(printf '%02d' "$run_no")-$1.err"
    local args=("$@" --port "$port" --data-dir "$work/data")
    local runner=()
    if [ $wine -eq 1 ]; then
        runner=("$here/wine-run.sh")
        args=("${args[@]/#$work/Z:$work}")
    fi
    timeout "$step_timeout" "${runner[@]}" "$cli" "${args[@]}" \
        >"$last_out" 2>"$last_err" </dev/null
    local rc=$?
    # A Windows program ends its lines with CR LF; the checks read LF.
    if [ $wine -eq 1 ] || [ $windows -eq 1 ]; then
        sed -i 's/\r$//' "$last_out" "$last_err"
    fi
    return $rc
}

# What a failed command said: its last message line (progress lines come
# before the error), else the first line of its output.
first_message() {
    local rc=$1 line
    if [ "$rc" -eq 124 ]; then
        echo "no end after ${step_timeout} s"
        return
    fi
    line=$(grep -v '^[[:space:]]*$' "$last_err" | grep -v '^---$' | tail -n 1)
    [ -n "$line" ] || line=$(grep -v '^[[:space:]]*$' "$last_out" | head -n 1)
    echo "exit $rc: ${line:-no output}"
}

# First byte where two files differ: "at 0x001234: expected 0xAB, got 0xCD",
# or where the shorter one ends.
first_difference() {
    local expected=$1 actual=$2 first offset a b
    first=$(cmp -l "$expected" "$actual" 2>/dev/null | head -n 1)
    if [ -n "$first" ]; then
        read -r offset a b <<<"$first"
        printf 'at 0x%06X: expected 0x%02X, got 0x%02X' $((offset - 1)) $((8#$a)) $((8#$b))
        return
    fi
    local ne na
    ne=$(stat -c %s "$expected")
    na=$(stat -c %s "$actual")
    if [ "$ne" -ne "$na" ]; then
        echo "length: expected $ne bytes, got $na"
    fi
}

skip_steps() {  # DETAIL STEP...
    local detail=$1
    shift
    for name in "$@"; do
        record skip "$name" "$detail"
    done
}

# --- images -------------------------------------------------------------------

# A fill that repeats every 251 bytes: no power of two divides the period,
# so a byte written to or read from a wrong address shows as a difference.
pattern=()
for i in $(seq 0 250); do
    pattern+=($(((i * 97 + 13) & 255)))
done

# An application image with a signature block (dynamic, processor 34, fuses
# 62 D9 FF, version 2.0, device type DMX_TYPE, title BOXCHECK) at 0x108; a
# fixture that runs version 2 already leaves it alone.
make_app_image() {  # OUT DEVICE_TYPE
    srec_cat \
        -generate 0x000 0x100 -repeat-data "${pattern[@]:0:256}" \
        -generate 0x100 0x110 -repeat-data 0 0 1 1 64 4 0 "$2" 0xA5 0x55 0x07 2 34 0x62 0xD9 0xFF \
        -generate 0x110 0x118 -repeat-string BOXCHECK \
        -generate 0x118 0x11B -constant 0 \
        -generate 0x11B 0x400 -repeat-data "${pattern[@]}" \
        -o "$1" -intel
}

# Each check_* function runs one group of steps and returns non-zero when
# the steps after it cannot run.

check_box() {
    local rc progrtyp summary
    cli_run identify
    rc=$?
    if [ $rc -ne 0 ]; then
        record FAIL "identify" "$(first_message $rc)"
        return 1
    fi
    progrtyp=$(awk '$1 == "PROGRTYP" {print $2}' "$last_out")
    summary=$(awk '{printf "%s%s %s", (NR > 1 ? ", " : ""), $1, $2}' "$last_out")
    case "$progrtyp" in
        164) record pass "identify" "$summary" ;;
        165) record FAIL "identify" "the box runs its bootloader (PROGRTYP 165), not its firmware"
             return 1 ;;
        *) record FAIL "identify" "expected PROGRTYP 164, got: $summary"
           return 1 ;;
    esac
}

# Sets processor to what the target's signature names, or checks the one
# given against it.
check_signature() {
    local rc named bytes args=(signature --lang en)
    [ -n "$processor" ] && args+=(--processor "$processor")
    cli_run "${args[@]}"
    rc=$?
    # Exit 1 with the bytes read is a target of another processor than the
    # settings' job: without --processor that job is not the one checked.
    if [ $rc -ne 0 ] && ! { [ $rc -eq 1 ] && grep -q '^job .*(mismatch)' "$last_out"; }; then
        record FAIL "target signature" "$(first_message $rc)"
        return 1
    fi
    named=$(awk -F'  +' '$1 == "processor" {print $2}' "$last_out")
    bytes=$(awk -F'  +' '$1 == "signature" {print $2}' "$last_out")
    if [ -n "$processor" ]; then
        if grep -q '^job .*(mismatch)' "$last_out"; then
            record FAIL "target signature" "$bytes is $named, not $processor"
            return 1
        fi
        record pass "target signature" "$bytes ($named), job $processor"
    elif [ -z "$named" ] || [ "$named" = unknown ]; then
        record FAIL "target signature" "$bytes names no processor of the catalogue; give --processor"
        return 1
    else
        processor=$named
        record pass "target signature" "$bytes: $processor"
    fi
}

# A read of the whole flash compared with EXPECTED: one step.
check_read() {  # STEP OUT EXPECTED PASS_DETAIL
    local rc diff
    cli_run read "$2" --to bin --processor "$processor" --lang en
    rc=$?
    if [ $rc -ne 0 ]; then
        record FAIL "$1" "$(first_message $rc)"
    elif diff=$(first_difference "$3" "$2") && [ -n "$diff" ]; then
        record FAIL "$1" "$diff"
    else
        record pass "$1" "$4"
    fi
}

target_steps=("read (earlier content)" "program" "verify" "verify an image that differs"
              "read back" "erase" "read back erased")

check_target() {
    local rc flash image_len middle args
    cli_run read "$work/earlier.bin" --to bin --processor "$processor" --lang en
    rc=$?
    if [ $rc -ne 0 ] || [ ! -s "$work/earlier.bin" ]; then
        record FAIL "read (earlier content)" "$(first_message $rc)"
        skip_steps "flash size unknown" "${target_steps[@]:1}"
        return
    fi
    flash=$(stat -c %s "$work/earlier.bin")
    record pass "read (earlier content)" "$flash bytes, kept in $work/earlier.bin"

    # The image fills the flash but its last 256 bytes, so the reads show
    # both the top addresses and the erased end.
    image_len=$((flash > 512 ? flash - 256 : flash / 2))
    srec_cat -generate 0 "$image_len" -repeat-data "${pattern[@]}" -o "$work/image.bin" -binary
    srec_cat "$work/image.bin" -binary -fill 0xFF 0 "$flash" -o "$work/expected.bin" -binary
    srec_cat -generate 0 "$flash" -constant 0xFF -o "$work/erased.bin" -binary
    # The same image with one byte changed in the middle.
    middle=$((image_len / 2))
    srec_cat "$work/image.bin" -binary -exclude "$middle" $((middle + 1)) \
        -generate "$middle" $((middle + 1)) -constant 0x5A -o "$work/other.bin" -binary
    args=(--type bin --processor "$processor" --lang en)
    # The run writes fuses too: give it the ones the chip has, so a check never
    # changes how the chip is clocked or reached.
    if cli_run fuses read --processor "$processor" --lang en; then
        local low high ext
        low=$(awk '$1 == "low" {print $2}' "$last_out")
        high=$(awk '$1 == "high" {print $2}' "$last_out")
        ext=$(awk '$1 == "extended" {print $2}' "$last_out")
        if [ -n "$low" ] && [ -n "$high" ]; then
            # A chip without an extended fuse byte gets the one it ignores.
            ext=${ext:-0xFF}
            args+=(--fuses "0x${low#0x},0x${high#0x},0x${ext#0x}")
        fi
    fi

    # Neither lock bits nor a released reset: the target must stay readable
    # and should not run the fill as code.
    cli_run program "$work/image.bin" --no-lock --no-reset "${args[@]}"
    rc=$?
    if [ $rc -eq 0 ]; then
        record pass "program" "$image_len bytes as $processor"
    else
        record FAIL "program" "$(first_message $rc)"
    fi

    cli_run verify "$work/image.bin" "${args[@]}"
    rc=$?
    if [ $rc -eq 0 ]; then
        record pass "verify" "target equals the image"
    else
        record FAIL "verify" "$(first_message $rc)"
    fi

    cli_run verify "$work/other.bin" "${args[@]}"
    rc=$?
    if [ $rc -eq 1 ]; then
        record pass "verify an image that differs" "refused: $(first_message $rc)"
    elif [ $rc -eq 0 ]; then
        record FAIL "verify an image that differs" \
            "reported equal although byte 0x$(printf '%06X' "$middle") differs"
    else
        record FAIL "verify an image that differs" "$(first_message $rc)"
    fi

    check_read "read back" "$work/back.bin" "$work/expected.bin" \
        "$flash bytes: the image, then 0xFF"

    cli_run erase --yes --processor "$processor" --lang en
    rc=$?
    if [ $rc -eq 0 ]; then
        record pass "erase" "target erased"
    else
        record FAIL "erase" "$(first_message $rc)"
    fi

    check_read "read back erased" "$work/erased-back.bin" "$work/erased.bin" \
        "$flash bytes of 0xFF"
}

slot_line() {  # FILE N: the list's line of slot N
    grep -E "^P\.: $2 -->" "$1" | head -n 1
}

# A slot list whose line for slot N must read LINE: one step.
check_slot_line() {  # STEP N LINE
    local rc got
    cli_run slots list --lang en
    rc=$?
    got=$(slot_line "$last_out" "$2")
    if [ $rc -ne 0 ]; then
        record FAIL "$1" "$(first_message $rc)"
    elif [ "$got" != "$3" ]; then
        record FAIL "$1" "expected '$3', got '$got'"
    else
        record pass "$1" "$3"
    fi
}

check_slots() {
    local rc count
    cli_run slots list --lang en
    rc=$?
    if [ $rc -ne 0 ]; then
        record FAIL "slots list" "$(first_message $rc)"
        skip_steps "no slot list" "slots store" "slots list shows the stored image" "slot empty again"
        return
    fi
    count=$(grep -c '^P\.: ' "$last_out")
    if [ -z "$slot" ]; then
        slot=$(grep -E '^P\.: [0-9]+ --> Empty$' "$last_out" | tail -n 1 | awk '{print $2}')
    fi
    if [ "$count" -ne 4 ] && [ "$count" -ne 16 ]; then
        record FAIL "slots list" "expected 4 or 16 slots, got $count lines"
    elif [ -z "$slot" ]; then
        record pass "slots list" "$count slots, none empty"
        skip_steps "no empty slot (give --slot N)" \
            "slots store" "slots list shows the stored image" "slot empty again"
        return
    else
        record pass "slots list" "$count slots; slot $slot for the check: $(slot_line "$last_out" "$slot")"
    fi

    make_app_image "$work/slot.hex" "$dmx_type"
    cli_run slots store "$slot" "$work/slot.hex" --lang en
    rc=$?
    if [ $rc -eq 0 ]; then
        record pass "slots store" "slot $slot"
    else
        record FAIL "slots store" "$(first_message $rc)"
    fi
    check_slot_line "slots list shows the stored image" "$slot" "P.: $slot --> BOXCHECK / Vers.: 2"

    # The box has no command that erases one slot: storing an image without
    # a signature block erases the slot's sectors and leaves it listed empty.
    srec_cat -generate 0 0x100 -constant 0xFF -o "$work/no-block.hex" -intel
    cli_run slots store "$slot" "$work/no-block.hex" --lang en
    rc=$?
    if [ $rc -ne 0 ]; then
        record FAIL "slot empty again" "$(first_message $rc)"
    else
        check_slot_line "slot empty again" "$slot" "P.: $slot --> Empty"
    fi
}

check_erase_all() {
    local rc not_empty
    cli_run slots erase-all --yes --lang en
    rc=$?
    if [ $rc -ne 0 ]; then
        record FAIL "slots erase-all" "$(first_message $rc)"
        return
    fi
    cli_run slots list --lang en
    rc=$?
    not_empty=$(grep '^P\.: ' "$last_out" | grep -v -- '--> Empty$' | head -n 1)
    if [ $rc -ne 0 ]; then
        record FAIL "slots erase-all" "$(first_message $rc)"
    elif [ -n "$not_empty" ]; then
        record FAIL "slots erase-all" "still listed: '$not_empty'"
    else
        record pass "slots erase-all" "every slot listed empty"
    fi
}

# Programming over DMX switches the DMX output on and off with the
# bootloader frames, opens the tunnel and polls the box's tunnel buffer.
check_dmx() {
    local rc step="DMX frames on and off (dmx program)"
    make_app_image "$work/dmx.hex" "$dmx_type"
    cli_run dmx program "$work/dmx.hex" --lang en
    rc=$?
    if [ $rc -ne 0 ]; then
        record FAIL "$step" "$(first_message $rc)"
    elif ! cat "$last_out" "$last_err" | grep -qx 'Programming finished !'; then
        record FAIL "$step" "exit 0 without \"Programming finished !\": $(first_message 0)"
    else
        record pass "$step" "device type $dmx_type, 1 KiB"
    fi
}

echo "box check of the box on $port with $cli; work folder $work" >&2
if check_box; then
    if check_signature; then
        check_target
    else
        skip_steps "no target processor" "${target_steps[@]}"
    fi
    [ $slots -eq 1 ] && check_slots
    [ $erase_all -eq 1 ] && check_erase_all
    [ $dmx -eq 1 ] && check_dmx
else
    skip_steps "no box" "the target, slot and DMX steps"
fi

printf '\nbox check on %s\n' "$port"
printf '%s\n' "${table[@]}"
echo "passed $passed, failed $failed, skipped $skipped; outputs in $work"
[ $failed -eq 0 ]
