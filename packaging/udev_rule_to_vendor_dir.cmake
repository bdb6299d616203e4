# Runs in cpack after the files are staged: moves the udev rule from the
# admin's folder, where cmake --install puts it, to the folder for rules that
# come with packages.
set(staged "${CPACK_TEMPORARY_INSTALL_DIRECTORY}")
set(rule "${staged}${CPACK_ZEMBO_UDEV_RULES_DIR}/70-zembo.rules")
if(CPACK_ZEMBO_UDEV_RULES_DIR STREQUAL "/etc/udev/rules.d" AND EXISTS "${rule}")
  file(MAKE_DIRECTORY "${staged}/usr/lib/udev/rules.d")
  file(RENAME "${rule}" "${staged}/usr/lib/udev/rules.d/70-zembo.rules")
  # The folders it leaves empty would otherwise become the package's.
  foreach(dir etc/udev/rules.d etc/udev etc)
    file(GLOB left "${staged}/${dir}/*")
    if(NOT left)
      file(REMOVE_RECURSE "${staged}/${dir}")
    endif()
  endforeach()
endif()
