#!/usr/bin/env bash
# Builds Qt 6 for Windows (x86-64, mingw-w64 with posix threads) from Debian's
# qtbase source package, with the host tools Debian
# installs (moc, rcc, uic under /usr), into a cache folder outside the clone.
# A second run finds the stamp and returns at once; a changed source version
# or option list builds anew.
#
#   scripts/build-qt-windows.sh        prints the Qt prefix on its last line
#
# The cache is ${ZEMBO_CACHE:-$HOME/.cache/zembo}; the build runs with
# `nice -n 19` on ${ZEMBO_QT_JOBS:-2} jobs, since it takes a quarter of an
# hour on two idle cores and the machine is usually shared.
set -euo pipefail

cache=${ZEMBO_CACHE:-$HOME/.cache/zembo}
jobs=${ZEMBO_QT_JOBS:-2}
src_root=$cache/qt6-windows-src
prefix=$cache/qt6-windows
stamp=$prefix/zembo-qt.stamp

# The host tools must be the very version the target libraries are built
# from: moc's output is only read by the Qt it came with.
host_version=$(dpkg-query -W -f='${Version}' qt6-base-dev)

# Only what the window program and its offscreen tests need: Core, Gui,
# Widgets, the windows and offscreen platform plugins. On Windows the program
# reaches COM ports through its own Win32 serial port, not QtSerialPort. Debian's
# source lacks wintab.h, hence no tablet events; no OpenGL, since the window
# program paints with the raster engine.
qtbase_options=(
    -DCMAKE_BUILD_TYPE=Release
    -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF
    -DFEATURE_tabletevent=OFF
    # OpenGL stays, said outright so that a build folder configured without
    # it is corrected: Qt 6.4's Windows platform plugin does not compile
    # without it (qwindowswindow.cpp names QOpenGLStaticContext).
    -DFEATURE_opengl=ON -DFEATURE_vulkan=OFF -DFEATURE_direct2d=OFF
    -DFEATURE_sql=OFF -DFEATURE_network=OFF -DFEATURE_dbus=OFF
    -DFEATURE_printsupport=OFF -DFEATURE_concurrent=OFF -DFEATURE_xml=OFF
    -DFEATURE_testlib=OFF -DFEATURE_jpeg=OFF
    -DFEATURE_system_zlib=OFF -DFEATURE_system_pcre2=OFF -DFEATURE_system_png=OFF
    -DFEATURE_system_freetype=OFF -DFEATURE_system_harfbuzz=OFF
    -DFEATURE_system_doubleconversion=OFF
)

cross=x86_64-w64-mingw32
compiler_version=$("$cross-g++-posix" -dumpfullversion)
wanted_stamp="qtbase $host_version; $cross-g++-posix $compiler_version; ${qtbase_options[*]}"

if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$wanted_stamp" ]; then
    echo "$prefix"
    exit 0
fi

# Debian's source packages, fetched without touching the system's apt
# configuration: a list of its own in the cache.
fetch_sources() {
    local package=$1 version=$2
    mkdir -p "$src_root/apt/lists/partial"
    cat >"$src_root/apt/sources.sources" <<'EOF'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
    local apt_options=(-o "Dir::Etc::SourceList=$src_root/apt/sources.sources"
        -o Dir::Etc::SourceParts=/dev/null -o "Dir::State::Lists=$src_root/apt/lists")
    if ! ls "$src_root/${package}_${version%-*}".orig.tar.* >/dev/null 2>&1; then
        if [ ! -f "$src_root/apt/updated" ]; then
            apt-get "${apt_options[@]}" update
            touch "$src_root/apt/updated"
        fi
        (cd "$src_root" && apt-get "${apt_options[@]}" source --download-only "$package=$version")
    fi
}

# Unpacks the orig tarball once into a folder named for its version; prints it.
unpack() {
    local package=$1 version=$2 tarball
    tarball=$(ls "$src_root/${package}_${version%-*}".orig.tar.*)
    local folder=$src_root/$package-${version%-*}
    if [ ! -d "$folder" ]; then
        mkdir -p "$folder.partial"
        tar xf "$tarball" -C "$folder.partial" --strip-components=1
        mv "$folder.partial" "$folder"
    fi
    echo "$folder"
}

mkdir -p "$src_root"
fetch_sources qt6-base "$host_version"
qtbase_src=$(unpack qt6-base "$host_version")

toolchain=$src_root/mingw-toolchain.cmake
cat >"$toolchain" <<EOF
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER $cross-gcc-posix)
set(CMAKE_CXX_COMPILER $cross-g++-posix)
set(CMAKE_RC_COMPILER $cross-windres)
set(CMAKE_FIND_ROOT_PATH /usr/$cross $prefix)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
EOF

launcher=()
if command -v ccache >/dev/null; then
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
host_options=(-DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake)

rm -f "$stamp"
build=$src_root/build-qtbase
nice -n 19 cmake -S "$qtbase_src" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_INSTALL_PREFIX="$prefix" "${host_options[@]}" "${launcher[@]}" "${qtbase_options[@]}"
nice -n 19 cmake --build "$build" --parallel "$jobs"
cmake --install "$build"

echo "$wanted_stamp" >"$stamp"
echo "$prefix"
