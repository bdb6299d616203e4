#!/usr/bin/env bash
# Builds the Debian package from a finished build and checks what a fresh
# machine would get from it: the control fields, the exact file list, the
# run paths, and the programs working from an unpacked copy -- zembo-cli
# finding its serial-port module there and talking to zembo-sim through it.
#
#   deb_test.sh BUILD_DIR
set -euo pipefail

build=$(cd "$1" && pwd)
work=$(mktemp -d)
sim_pid=""
cleanup() {
    if [ -n "$sim_pid" ]; then
        kill "$sim_pid" 2>/dev/null || true
        wait "$sim_pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/out" >"$work/cpack.log" 2>&1 || {
    cat "$work/cpack.log" >&2
    echo "FAIL: cpack -G DEB" >&2
    exit 1
}
shopt -s nullglob
debs=("$work"/out/zembo_*.deb)
if [ ${#debs[@]} -ne 1 ]; then
    echo "FAIL: expected one zembo_*.deb, found: ${debs[*]:-none}" >&2
    exit 1
fi
deb=${debs[0]}

# --- control fields ---------------------------------------------------------
[ "$(dpkg-deb -f "$deb" Package)" = zembo ] || fail "Package is not zembo"
[ "$(dpkg-deb -f "$deb" Architecture)" = "$(dpkg --print-architecture)" ] ||
    fail "Architecture is $(dpkg-deb -f "$deb" Architecture)"
depends=$(dpkg-deb -f "$deb" Depends)
# Package names only, one a line, without versions or alternatives' bars.
depends_names=$(tr ',|' '\n\n' <<<"$depends" | sed 's/(.*//; s/^ *//; s/ *$//' | sed '/^$/d')
# What must come from dpkg-shlibdeps (the window program, the module's
# QtSerialPort) and what is stated by hand (libftdi1 and libpq, loaded at run
# time only).
for needed in libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6widgets6 libqt6serialport6 libftdi1-2 libpq5; do
    grep -qx "$needed" <<<"$depends_names" || fail "Depends lacks $needed: $depends"
done
# shlibdeps gives lower version bounds; a Depends without any means it did
# not run.
grep -q 'libc6 (>= ' <<<"$depends" || fail "Depends has no version bound for libc6: $depends"

# --- file list --------------------------------------------------------------
# Every regular file and link of the package, no more and no less: a test
# program or a build-tree file that slips into the install rules shows here.
expected_files="./usr/bin/zembo
./usr/bin/zembo-cli
./usr/bin/zembo-sim
./usr/lib/udev/rules.d/70-zembo.rules
./usr/lib/zembo/libzembo_serial_qt.so
./usr/share/applications/zembo.desktop
./usr/share/icons/hicolor/scalable/apps/zembo.svg"
actual_files=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | sort)
if [ "$actual_files" != "$expected_files" ]; then
    fail "file list differs:"
    diff <(echo "$expected_files") <(echo "$actual_files") >&2 || true
fi
modes=$(dpkg-deb -c "$deb" | awk '{print $1, $6}')
for program in zembo zembo-cli zembo-sim; do
    grep -qx -- "-rwxr-xr-x ./usr/bin/$program" <<<"$modes" || fail "$program is not 0755"
done
grep -qx -- "-rw-r--r-- ./usr/lib/udev/rules.d/70-zembo.rules" <<<"$modes" ||
    fail "the udev rule is not 0644"

# --- unpacked on a scratch root ------------------------------------------------
root="$work/root"
dpkg -x "$deb" "$root"
cmp -s "$root/usr/lib/udev/rules.d/70-zembo.rules" "$(dirname "$0")/../../scripts/70-zembo.rules" ||
    fail "the packaged udev rule differs from scripts/70-zembo.rules"
grep -qx 'Exec=zembo' "$root/usr/share/applications/zembo.desktop" ||
    fail "the menu entry does not start zembo"
grep -qx 'Icon=zembo' "$root/usr/share/applications/zembo.desktop" ||
    fail "the menu entry does not name the icon zembo"

for elf in "$root/usr/bin/"* "$root/usr/lib/zembo/"*.so; do
    name=${elf#"$root"}
    missing=$(ldd "$elf" 2>&1 | grep 'not found' || true)
    [ -z "$missing" ] || fail "$name: libraries not found: $missing"
    # Nothing may point back into the build tree.
    runpath=$(readelf -d "$elf" | sed -n 's/.*(\(RPATH\|RUNPATH\)).*\[\(.*\)\]/\2/p')
    case "$name" in
        /usr/bin/zembo-cli) [ "$runpath" = '$ORIGIN/../lib/zembo' ] ||
            fail "$name has run path '$runpath', not \$ORIGIN/../lib/zembo" ;;
        *) [ -z "$runpath" ] || fail "$name has run path '$runpath'" ;;
    esac
    if readelf -S "$elf" | grep -q '\.debug_info'; then
        fail "$name is not stripped"
    fi
done

cli="$root/usr/bin/zembo-cli"
help=$("$cli" --help) || fail "zembo-cli --help exits with $?"
grep -q '^zembo-cli: ' <<<"$help" || fail "zembo-cli --help does not start with its name"

# The unpacked zembo-cli has no module beside it: identify works only when
# its run path leads it to the packaged one.
mkdir -p "$work/data"
"$root/usr/bin/zembo-sim" --link "$work/box" >"$work/sim.out" 2>"$work/sim.err" &
sim_pid=$!
for _ in $(seq 100); do
    [ -e "$work/box" ] && break
    sleep 0.05
done
if out=$("$cli" identify --port "$work/box" --data-dir "$work/data" 2>"$work/identify.err"); then
    grep -q 'PROGRTYP.*164' <<<"$out" || fail "identify through the packaged module: $out"
else
    fail "identify through the packaged module failed: $(cat "$work/identify.err")"
fi

if [ $failures -ne 0 ]; then
    echo "$failures check(s) failed for $(basename "$deb")" >&2
    exit 1
fi
echo "$(basename "$deb"): Depends: $depends"
