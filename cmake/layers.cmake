# The layers of the tree, held by the build. A library's users see the headers
# of its own folder, spelled "folder/name.h", and through what it links the
# folders below it; a folder above stays out of reach, so a wrong include fails
# to build. Each folder's include directory in the build tree holds one entry:
# a link to the folder, named after it.
#
#   tolv_folder_headers(<target> <PUBLIC|PRIVATE> <folder>)
#     makes <folder> (relative to the top of the tree, e.g. link or
#     tests/link) visible to <target> and, with PUBLIC, to its users.
#   tolv_tester_layer(<target> <folder>)
#     the same, PUBLIC, for a library of the tester above the platform's
#     rooms (runtime/, term/, serial/ and the recordings' writers): its own
#     sources cannot include the system headers that those rooms wrap.
function(tolv_folder_headers target scope folder)
  string(REPLACE "/" "_" name ${folder})
  set(dir ${CMAKE_BINARY_DIR}/include/${name})
  set(entry ${dir}/${folder})
  if(NOT IS_SYMLINK ${entry})
    get_filename_component(parent ${entry} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${folder} ${entry} SYMBOLIC)
  endif()
  target_include_directories(${target} ${scope} ${dir})
endfunction()

# Stand-ins for the terminal, serial and wait headers, found before the
# system's own: each stops the compile with a pointer to the room that
# wraps it.
set(TOLV_PLATFORM_ONLY_HEADERS ${CMAKE_CURRENT_LIST_DIR}/platform_only)

function(tolv_tester_layer target folder)
  tolv_folder_headers(${target} PUBLIC ${folder})
  target_include_directories(${target} PRIVATE ${TOLV_PLATFORM_ONLY_HEADERS})
endfunction()
