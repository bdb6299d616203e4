#!/usr/bin/env bash
# Makes what the Windows build needs beyond Debian's installed packages, from
# Debian's source packages, into the cache folder outside the clone (reused
# by every later run): SQLite's amalgamation (sqlite3.c, sqlite3.h), which
# the Windows build compiles in (Linux links the system's libsqlite3).
#
#   scripts/windows-deps.sh        prints the amalgamation's folder
#
# The system's apt configuration is left as it is: the source lists live in
# the cache folder.
set -euo pipefail

cache="${ZEMBO_CACHE:-$HOME/.cache/zembo}"
sqlite_dir="$cache/sqlite-amalgamation"
if [ -f "$sqlite_dir/sqlite3.c" ] && [ -f "$sqlite_dir/sqlite3.h" ]; then
    echo "$sqlite_dir"
    exit 0
fi

apt_dir="$cache/apt-sources"
mkdir -p "$apt_dir/lists/partial"
cat >"$apt_dir/debian-sources.sources" <<'SOURCES'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SOURCES
apt_options=(-o "Dir::Etc::SourceList=$apt_dir/debian-sources.sources"
             -o Dir::Etc::SourceParts=/dev/null
             -o "Dir::State::Lists=$apt_dir/lists")
apt-get "${apt_options[@]}" update >&2

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$work" && apt-get "${apt_options[@]}" source --download-only sqlite3 >&2)
# The orig tarball is SQLite's full tree; its makefile builds the
# amalgamation (with tclsh) on the host.
tar -xf "$work"/sqlite3_*.orig.tar.* -C "$work"
tree=$(find "$work" -mindepth 1 -maxdepth 1 -type d | head -n 1)
(cd "$tree" && ./configure >&2 && make sqlite3.c >&2)
mkdir -p "$sqlite_dir.new"
cp "$tree/sqlite3.c" "$tree/sqlite3.h" "$sqlite_dir.new/"
rm -rf "$sqlite_dir"
mv "$sqlite_dir.new" "$sqlite_dir"
echo "$sqlite_dir"
