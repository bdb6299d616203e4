# Cross-building for 64-bit Windows with Debian's mingw-w64 (GCC, posix
# threads: std::thread and std::mutex need them). The test programs run
# under wine through scripts/wine-run.sh, which keeps one wine prefix for
# a whole ctest run.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(ZEMBO_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${ZEMBO_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ZEMBO_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${ZEMBO_MINGW_PREFIX}-windres)

# Libraries and headers come from the mingw tree (and what the build makes
# itself), never from the host's /usr: glibc's headers do not fit.
set(CMAKE_FIND_ROOT_PATH /usr/${ZEMBO_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run.sh)
