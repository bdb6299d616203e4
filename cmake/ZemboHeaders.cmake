# Headers are included by their folder ("core/job.h"). Rather than the whole
# source root, each folder gets an include root of its own in the build tree
# that holds nothing but a link to that folder; a target that exports it
# shows those headers to whoever links it, and to nobody else. A file that
# includes a header of a library its target does not link fails to compile.

set(ZEMBO_HEADER_ROOTS ${CMAKE_BINARY_DIR}/include)

# zembo_folder_headers(TARGET SCOPE FOLDER): TARGET sees FOLDER's headers as
# "FOLDER/..." and, with SCOPE PUBLIC or INTERFACE, so does whoever links it.
function(zembo_folder_headers target scope folder)
  string(REPLACE "/" "_" root_name ${folder})
  set(root ${ZEMBO_HEADER_ROOTS}/${root_name})
  get_filename_component(parent ${root}/${folder} DIRECTORY)
  file(MAKE_DIRECTORY ${parent})
  file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder} ${root}/${folder} SYMBOLIC)
  target_include_directories(${target} ${scope} ${root})
endfunction()

# zembo_single_header(TARGET SCOPE PATH): TARGET shows one header, PATH
# ("link/serial_port.h"), and none of its neighbours.
function(zembo_single_header target scope path)
  # The include root then links that one file instead of a folder.
  zembo_folder_headers(${target} ${scope} ${path})
endfunction()
