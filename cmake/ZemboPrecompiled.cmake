# Precompiled headers for the heavy third-party headers that many files
# include: gtest and gmock in the tests, CLI11 and nlohmann json in
# zembo-cli, Qt Widgets in the windows. They cut a clean build (the CI's) by
# parsing those once per target instead of once per file. Off for the
# optimised programs until GCC 12's false alarms on "text" + std::string at
# -O3 (-Wstringop-overflow, -Warray-bounds), which the shifted inlining brings
# out in some files, are dealt with; a compiler cache in front cannot cache
# such files anyway. The tests, compiled at -O0 where those alarms cannot
# arise, always use theirs (tests/CMakeLists.txt).
option(ZEMBO_PCH "Precompile the heavy third-party headers" OFF)

# zembo_precompile(TARGET HEADER...): TARGET's files see HEADER... first,
# precompiled.
function(zembo_precompile target)
  if(ZEMBO_PCH)
    target_precompile_headers(${target} PRIVATE ${ARGN})
  endif()
endfunction()

# zembo_precompiled_like(TARGET DONOR): TARGET uses DONOR's precompiled
# headers; both must be compiled with the same flags. (CMake passes
# -Winvalid-pch, so with -Werror a header the compiler refuses fails the
# build instead of silently costing the time it was meant to save.)
function(zembo_precompiled_like target donor)
  if(ZEMBO_PCH)
    target_precompile_headers(${target} REUSE_FROM ${donor})
  endif()
endfunction()
