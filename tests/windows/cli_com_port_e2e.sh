#!/usr/bin/env bash
# zembo-cli.exe under wine against a native zembo-sim: the box's pseudo-
# terminal becomes a wine COM port (a dosdevices/comN link in the wine
# prefix), so the program reaches it through the Windows serial port as it
# reaches a box on a real machine.
#
#   cli_com_port_e2e.sh CASE CLI SIM COM-NUMBER [RUNNER]
#
# CASE is one of the functions below. RUNNER runs CLI (scripts/wine-run.sh
# for zembo-cli.exe); without one CLI runs natively on the pseudo-terminal's
# own path, which checks the cases themselves on Linux. Each case uses its
# own COM number, so cases may run side by side in one prefix.
set -euo pipefail

case_name=$1
cli=$2
sim=$3
com=$4
runner=${5:-}

work=$(mktemp -d)
sim_pid=
cleanup() {
    if [ -n "$sim_pid" ]; then
        kill -TERM "$sim_pid" 2>/dev/null || true
        wait "$sim_pid" 2>/dev/null || true
    fi
    if [ -n "$runner" ] && [ -L "$WINEPREFIX/dosdevices/com$com" ]; then
        rm -f "$WINEPREFIX/dosdevices/com$com"
    fi
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "FAIL ($case_name): $*" >&2
    exit 1
}

# A path as the program takes it: wine's Z: drive is the host's root.
host_path() {
    if [ -n "$runner" ]; then
        echo "Z:$1"
    else
        echo "$1"
    fi
}

start_box() {
    "$sim" --processor 34 "$@" >"$work/sim.out" 2>"$work/sim.err" &
    sim_pid=$!
    for _ in $(seq 100); do
        [ -s "$work/sim.out" ] && break
        sleep 0.05
    done
    pty=$(head -n 1 "$work/sim.out")
    [ -n "$pty" ] || fail "zembo-sim printed no device: $(cat "$work/sim.err")"
    if [ -n "$runner" ]; then
        : "${WINEPREFIX:=${ZEMBO_CACHE:-$HOME/.cache/zembo}/wine-prefix}"
        export WINEPREFIX
        if [ ! -d "$WINEPREFIX/dosdevices" ]; then
            "$runner" cmd /c exit >/dev/null 2>&1 || true
        fi
        ln -sfn "$pty" "$WINEPREFIX/dosdevices/com$com"
        port="COM$com"
    else
        port=$pty
    fi
    mkdir -p "$work/data"
}

# Runs the program, under the runner when there is one.
run_program() {
    if [ -n "$runner" ]; then
        "$runner" "$cli" "$@"
    else
        "$cli" "$@"
    fi
}

# Runs the program on the box; its output in $out, its exit code in $rc.
cli() {
    set +e
    out=$(run_program "$@" --port "$port" --data-dir "$(host_path "$work/data")" --lang en 2>&1)
    rc=$?
    set -e
}

expect_ok() {
    cli "$@"
    [ "$rc" -eq 0 ] || fail "zembo-cli $* exited $rc: $out"
}

expect_in_output() {
    grep -qF -- "$1" <<<"$out" || fail "expected \"$1\" in: $out"
}

# 1 KiB of program that is not all one value, below where a station job
# puts its serial number.
make_image() {
    head -c 1024 /dev/urandom >"$work/app.bin"
}

case_identify() {
    start_box
    expect_ok identify
    expect_in_output "164"
}

case_program_verify_read() {
    start_box
    make_image
    local image
    image=$(host_path "$work/app.bin")
    # Unlocked, so that the chip can still be compared and read.
    expect_ok program "$image" --type bin --processor ATmega328 --no-lock
    expect_ok verify "$image" --type bin --processor ATmega328
    expect_ok read "$(host_path "$work/back.bin")" --to bin --processor ATmega328
    cmp -n 1024 "$work/app.bin" "$work/back.bin" || fail "the read-back differs from the image"
}

case_fuses() {
    start_box
    expect_ok fuses write --high 0xD1 --ext 253 --processor ATmega328
    expect_ok fuses read --processor ATmega328 --json
    grep -A2 '"high"' <<<"$out" | grep -qF '"hex": "0xD1"' ||
        fail "the high fuse did not come back: $out"
    grep -A2 '"extended"' <<<"$out" | grep -qF '"hex": "0xFD"' ||
        fail "the extended fuse did not come back: $out"
}

case_eeprom() {
    start_box
    head -c 64 /dev/urandom >"$work/ee.bin"
    expect_ok eeprom write "$(host_path "$work/ee.bin")" --type bin --processor ATmega328
    expect_ok eeprom verify "$(host_path "$work/ee.bin")" --type bin --processor ATmega328
    expect_ok eeprom read "$(host_path "$work/ee-back.bin")" --to bin --processor ATmega328
    cmp -n 64 "$work/ee.bin" "$work/ee-back.bin" || fail "the EEPROM read back differs"
}

case_key_slots() {
    start_box
    # An application with its signature block (dynamic, processor 34,
    # version 2.0, title WINSLOT) at 0x100, as a slot takes it.
    srec_cat -generate 0x000 0x100 -constant 0x5A \
        -generate 0x100 0x110 -repeat-data 0 0 1 1 64 4 0 250 0xA5 0x55 0x07 2 34 0x62 0xD9 0xFF \
        -generate 0x110 0x117 -repeat-string WINSLOT \
        -generate 0x117 0x400 -constant 0 -o "$work/slot.hex" -intel
    expect_ok slots store 3 "$(host_path "$work/slot.hex")"
    expect_ok slots list
    expect_in_output "P.: 3 --> WINSLOT / Vers.: 2"
    expect_ok slots count 4 --yes
    expect_ok slots list --json
    expect_in_output '"count":4'
    expect_ok slots erase-all --yes
    expect_ok slots list
    grep -q -- '--> WINSLOT' <<<"$out" && fail "erase-all left the slot: $out"
    true
}

case_station_sqlite() {
    start_box
    make_image
    run_program convert "$(host_path "$work/app.bin")" "$(host_path "$work/app.hex")" \
        --from bin --to intel >/dev/null
    local sha
    sha=$(sha256sum "$work/app.hex" | cut -d' ' -f1)
    cat >"$work/job.json" <<JOB
{"image": "app.hex", "sha256": "$sha", "processor": "ATmega328", "verify": true,
 "fuses": {"low": "0xE2", "high": "0xD9", "ext": "0xFF"}, "lock": "0xFC",
 "serial": {"first": 1000, "at": "flash:0x0400", "form": "u32le"}}
JOB
    local db
    db=$(host_path "$work/data/units.db")
    cli station run "$(host_path "$work/job.json")" --count 1 --db "$db" --station wine-station \
        --operator tester
    [ "$rc" -eq 0 ] || fail "station run exited $rc: $out"
    expect_in_output "PASS"
    expect_in_output "serial 1000"
    [ -s "$work/data/units.db" ] || fail "no SQLite database was written"
}

"case_$case_name"
echo "ok: $case_name"
