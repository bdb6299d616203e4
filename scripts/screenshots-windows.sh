#!/usr/bin/env bash
# Takes a picture of the window program's main window as it runs under wine
# (in wine's own desktop, so with the frame and style Windows gives it),
# against the virtual box, started from the unpacked zip, and saves it as
# docs/screenshots/windows-main-window.png. Run scripts/windows-gui.sh first:
# it builds what is zipped.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh wine64 wine zip unzip xvfb xauth imagemagick

build=${ZEMBO_WINDOWS_GUI_BUILD_DIR:-build-win-gui}
out=$PWD/docs/screenshots/windows-main-window.png
work=$(mktemp -d)
export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
trap 'wineserver -k 2>/dev/null || true; rm -rf "$work"' EXIT
bash packaging/windows_zip.sh "$build" "$work/zembo.zip" >/dev/null
(cd "$work" && unzip -q zembo.zip)

# Inside the virtual X server: the program in a wine desktop of its own.
# Its windows live inside that desktop, out of the X server's sight, so the
# picture waits for the desktop, then long enough for the program to start
# and paint, and for the virtual box to answer.
shoot() {
    local folder=$1 out=$2 waited=0
    (cd "$folder" && wine explorer /desktop=zembo,1024x768 zembo.exe --virtual-box --extended \
        --data-dir data >/dev/null 2>&1 &)
    until xwininfo -root -tree 2>/dev/null | grep -q 'Wine desktop'; do
        sleep 1
        waited=$((waited + 1))
        if [ $waited -gt 120 ]; then
            echo "wine's desktop did not appear within two minutes" >&2
            return 1
        fi
    done
    sleep "${ZEMBO_SCREENSHOT_WAIT:-20}"
    import -window root "$out"
}
export -f shoot
mkdir -p "$work/zembo/data"
xvfb-run -a -s "-screen 0 1024x768x24" bash -c 'shoot "$1" "$2"' shoot "$work/zembo" "$out"
ls -l "$out"
