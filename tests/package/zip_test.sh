#!/usr/bin/env bash
# Checks the Windows zip of a build: unpacked anywhere, its programs find
# every DLL they and their plugins import either beside them or among the
# system's (a wine prefix's system32), and the window program starts there.
#
#   tests/package/zip_test.sh BUILD_DIR WINE_RUN
set -euo pipefail
build=$1
wine_run=$2
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

bash "$source_dir/packaging/windows_zip.sh" "$build" "$work/zembo.zip" >/dev/null
(cd "$work" && unzip -q zembo.zip)
folder=$work/zembo

status=0
for file in zembo.exe zembo-cli.exe platforms/qwindows.dll styles/qwindowsvistastyle.dll; do
    if [ ! -f "$folder/$file" ]; then
        echo "FAIL: the zip has no $file" >&2
        status=1
    fi
done
if [ -e "$folder/platforms/qoffscreen.dll" ]; then
    echo "FAIL: the tests' offscreen platform went into the zip" >&2
    status=1
fi

# The window program answers from the unpacked folder alone: Windows loads
# every DLL it imports before main runs.
version=$(cd "$folder" && "$wine_run" ./zembo.exe --version | tr -d '\r')
case "$version" in
    "zembo "*) ;;
    *)
        echo "FAIL: zembo.exe --version from the zip said: '$version'" >&2
        status=1
        ;;
esac

# Qt loads its plugins later, by name, so their imports are checked here:
# each must lie beside the programs or among the system's DLLs.
system32=${WINEPREFIX:-${ZEMBO_CACHE:-$HOME/.cache/zembo}/wine-prefix}/drive_c/windows/system32
if [ ! -d "$system32" ]; then
    echo "FAIL: no wine prefix at $system32 to tell the system's DLLs by" >&2
    exit 1
fi
while IFS= read -r -d '' binary; do
    while read -r dll; do
        lower=${dll,,}
        if [ -z "$(find "$folder" -maxdepth 1 -iname "$dll" -print -quit)" ] &&
            [ ! -e "$system32/$lower" ] && [[ "$lower" != api-ms-win-* ]]; then
            echo "FAIL: ${binary#"$folder"/} imports $dll, which is neither in the zip nor the system's" >&2
            status=1
        fi
    done < <(x86_64-w64-mingw32-objdump -p "$binary" | sed -n 's/^\s*DLL Name: //p')
done < <(find "$folder" \( -name '*.exe' -o -name '*.dll' \) -print0)

if [ $status -eq 0 ]; then
    echo "PASS: the zip holds $(find "$folder" -type f | wc -l) files and runs from its own folder"
fi
exit $status
