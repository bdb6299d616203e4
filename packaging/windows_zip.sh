#!/usr/bin/env bash
# Makes the Windows zip from a Windows build with the window program: what
# cmake --install puts in bin (the programs, the Qt libraries, Qt's plugins
# and the compiler's runtime beside them), in one folder "zembo".
#
#   packaging/windows_zip.sh BUILD_DIR OUT.zip
set -euo pipefail
build=$1
out=$(realpath -m "$2")
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
cmake --install "$build" --prefix "$stage/install" >/dev/null
mv "$stage/install/bin" "$stage/zembo"
rm -f "$out"
(cd "$stage" && zip -qr "$out" zembo)
echo "$out"
