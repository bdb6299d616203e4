# The libraries the Windows build takes, all from Debian: the header-only
# CLI11 and nlohmann-json from the host's packages, GoogleTest built from
# /usr/src/googletest, SQLite from its amalgamation (made from Debian's
# source package by scripts/windows-deps.sh), and of libpq only its header,
# since the station loads libpq.dll at run time.
#
# Each becomes the imported target the Linux build gets from find_package,
# and find_package then finds a config file here that only says "found".

# The host's /usr/include holds glibc's headers too, which must never reach
# a mingw compile: each library is seen through a folder of its own that
# links to its headers alone.
set(ZEMBO_WINDOWS_HEADERS ${CMAKE_BINARY_DIR}/windows-headers)
set(ZEMBO_WINDOWS_PACKAGES ${CMAKE_BINARY_DIR}/windows-packages)

# zembo_windows_headers(TARGET FOLDER PATH...): TARGET, an interface
# library, shows the host's /usr/include/PATH... through FOLDER.
function(zembo_windows_headers target folder)
  set(root ${ZEMBO_WINDOWS_HEADERS}/${folder})
  file(MAKE_DIRECTORY ${root})
  foreach(path ${ARGN})
    if(NOT EXISTS /usr/include/${path})
      message(FATAL_ERROR "/usr/include/${path} is missing: run scripts/setup.sh")
    endif()
    get_filename_component(name ${path} NAME)
    file(CREATE_LINK /usr/include/${path} ${root}/${name} SYMBOLIC)
  endforeach()
  add_library(${target} INTERFACE IMPORTED GLOBAL)
  set_target_properties(${target} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${root})
endfunction()

# zembo_windows_package(NAME): find_package(NAME) finds the targets made here.
function(zembo_windows_package name)
  file(WRITE ${ZEMBO_WINDOWS_PACKAGES}/${name}/${name}Config.cmake
       "# The targets are made by cmake/ZemboWindowsDependencies.cmake.\n")
  set(${name}_DIR ${ZEMBO_WINDOWS_PACKAGES}/${name} CACHE PATH "" FORCE)
endfunction()
# The modules FindGTest, FindSQLite3 and FindPostgreSQL would look in the
# mingw tree and find nothing; the config files come first.
set(CMAKE_FIND_PACKAGE_PREFER_CONFIG ON)

zembo_windows_headers(CLI11::CLI11 cli11 CLI)
zembo_windows_package(CLI11)
zembo_windows_headers(nlohmann_json::nlohmann_json nlohmann_json nlohmann)
zembo_windows_package(nlohmann_json)
# libpq-fe.h and the two headers it includes.
zembo_windows_headers(PostgreSQL::PostgreSQL postgresql
  postgresql/libpq-fe.h postgresql/postgres_ext.h postgresql/pg_config_ext.h)
zembo_windows_package(PostgreSQL)

set(ZEMBO_SQLITE_AMALGAMATION "${ZEMBO_SQLITE_AMALGAMATION}" CACHE PATH
  "Folder with SQLite's sqlite3.c and sqlite3.h (scripts/windows-deps.sh makes it)")
if(NOT EXISTS "${ZEMBO_SQLITE_AMALGAMATION}/sqlite3.c")
  message(FATAL_ERROR "ZEMBO_SQLITE_AMALGAMATION must name a folder with sqlite3.c and "
                      "sqlite3.h: scripts/windows-deps.sh makes one from Debian's source package")
endif()
add_library(zembo_sqlite3 STATIC ${ZEMBO_SQLITE_AMALGAMATION}/sqlite3.c)
target_include_directories(zembo_sqlite3 SYSTEM INTERFACE ${ZEMBO_SQLITE_AMALGAMATION})
# SQLite's own code, compiled as its authors do: its warnings are not ours.
set_target_properties(zembo_sqlite3 PROPERTIES LINKER_LANGUAGE C)
target_compile_options(zembo_sqlite3 PRIVATE -w)
target_compile_definitions(zembo_sqlite3 PRIVATE SQLITE_THREADSAFE=1 SQLITE_OMIT_LOAD_EXTENSION)
add_library(SQLite::SQLite3 ALIAS zembo_sqlite3)
zembo_windows_package(SQLite3)

if(ZEMBO_BUILD_TESTS)
  # GoogleTest as Debian ships its source; gtest_force_shared_crt is for
  # MSVC only.
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
  # Its own CMake names them GTest::… already from version 1.11 on.
  foreach(lib gtest gtest_main gmock gmock_main)
    if(NOT TARGET GTest::${lib})
      add_library(GTest::${lib} ALIAS ${lib})
    endif()
  endforeach()
  zembo_windows_package(GTest)
endif()
