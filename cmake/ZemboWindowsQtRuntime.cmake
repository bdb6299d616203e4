# The window program on Windows loads the Qt libraries, Qt's plugins and the
# compiler's runtime from its own folder, where Windows looks first. The
# build copies them into its bin folder, so that the programs and the window
# tests run under wine as they will from the zip, and cmake --install puts
# the same files beside the installed programs (scripts/windows-gui.sh zips
# that). The offscreen platform is the window tests' alone.

set(ZEMBO_WINDOWS_QT_LIBRARIES Qt6::Core Qt6::Gui Qt6::Widgets)
# Plugin folder, then the plugins in it.
set(ZEMBO_WINDOWS_QT_PLATFORMS Qt6::QWindowsIntegrationPlugin)
set(ZEMBO_WINDOWS_QT_STYLES Qt6::QWindowsVistaStylePlugin)
set(ZEMBO_WINDOWS_QT_TEST_PLATFORMS Qt6::QOffscreenIntegrationPlugin)
# Qt's libraries link GCC's and winpthreads' runtime as DLLs.
set(ZEMBO_WINDOWS_RUNTIME_NAMES libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)

set(ZEMBO_WINDOWS_RUNTIME_DLLS)
foreach(name ${ZEMBO_WINDOWS_RUNTIME_NAMES})
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${name}
    OUTPUT_VARIABLE dll OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT IS_ABSOLUTE "${dll}" OR NOT EXISTS "${dll}")
    message(FATAL_ERROR "${CMAKE_CXX_COMPILER} does not know where ${name} is")
  endif()
  get_filename_component(dll "${dll}" REALPATH)
  list(APPEND ZEMBO_WINDOWS_RUNTIME_DLLS "${dll}")
endforeach()

find_package(Qt6 REQUIRED COMPONENTS Widgets)

# zembo_windows_file_list(VAR TARGET...): the files of the imported TARGETs.
function(zembo_windows_file_list var)
  set(files)
  foreach(target ${ARGN})
    list(APPEND files "$<TARGET_FILE:${target}>")
  endforeach()
  set(${var} ${files} PARENT_SCOPE)
endfunction()
zembo_windows_file_list(zembo_qt_libraries ${ZEMBO_WINDOWS_QT_LIBRARIES})
zembo_windows_file_list(zembo_qt_platforms ${ZEMBO_WINDOWS_QT_PLATFORMS})
zembo_windows_file_list(zembo_qt_styles ${ZEMBO_WINDOWS_QT_STYLES})
zembo_windows_file_list(zembo_qt_test_platforms ${ZEMBO_WINDOWS_QT_TEST_PLATFORMS})

set(bin ${CMAKE_BINARY_DIR}/bin)
add_custom_target(zembo_windows_qt_runtime
  COMMAND ${CMAKE_COMMAND} -E make_directory ${bin}/platforms ${bin}/styles
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${zembo_qt_libraries}
    ${ZEMBO_WINDOWS_RUNTIME_DLLS} ${bin}
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${zembo_qt_platforms}
    ${zembo_qt_test_platforms} ${bin}/platforms
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${zembo_qt_styles} ${bin}/styles
  COMMENT "Copying Qt and the compiler's runtime beside the Windows programs"
  VERBATIM)

install(FILES ${zembo_qt_libraries} ${ZEMBO_WINDOWS_RUNTIME_DLLS}
  DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${zembo_qt_platforms} DESTINATION ${CMAKE_INSTALL_BINDIR}/platforms)
install(FILES ${zembo_qt_styles} DESTINATION ${CMAKE_INSTALL_BINDIR}/styles)
