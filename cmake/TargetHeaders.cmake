# mvs_target_headers(<target> [PUBLIC|INTERFACE <header>...] [PRIVATE <header>...])
#
# Makes a target's headers reachable under their folder name, and nothing
# else: each header is linked (copied where links cannot be made) to
#   ${CMAKE_BINARY_DIR}/include/<target>/<folder>/<name>            (PUBLIC, INTERFACE)
#   ${CMAKE_BINARY_DIR}/include-private/<target>/<folder>/<name>    (PRIVATE)
# and only those directories go on the include path, the first for the
# target and everything that links it, the second for the target alone.
# <folder> is the header's directory below the source root, so
# "render/Kernels.h" is found by whoever links mvs_render and by no one else.
#
# Headers are named relative to the current source directory. One call per
# target: the call clears what an earlier configure staged for it, so a
# header taken off a list stops being found.
function(mvs_target_headers target)
  cmake_path(GET CMAKE_CURRENT_FUNCTION_LIST_DIR PARENT_PATH root)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "" "PUBLIC;INTERFACE;PRIVATE")
  if(ARG_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "mvs_target_headers(${target}): headers need a scope: ${ARG_UNPARSED_ARGUMENTS}")
  endif()
  foreach(scope IN ITEMS PUBLIC INTERFACE PRIVATE)
    if(scope STREQUAL "PRIVATE")
      set(stage "${CMAKE_BINARY_DIR}/include-private/${target}")
    else()
      set(stage "${CMAKE_BINARY_DIR}/include/${target}")
    endif()
    if(NOT scope STREQUAL "INTERFACE")
      # PUBLIC and INTERFACE share the directory: clear it once.
      file(REMOVE_RECURSE "${stage}")
    endif()
    if(NOT ARG_${scope})
      continue()
    endif()
    foreach(header IN LISTS ARG_${scope})
      cmake_path(ABSOLUTE_PATH header BASE_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}"
                 NORMALIZE OUTPUT_VARIABLE source)
      if(NOT EXISTS "${source}")
        message(FATAL_ERROR "mvs_target_headers(${target}): no header ${source}")
      endif()
      cmake_path(RELATIVE_PATH source BASE_DIRECTORY "${root}" OUTPUT_VARIABLE relative)
      cmake_path(GET relative PARENT_PATH folder)
      file(MAKE_DIRECTORY "${stage}/${folder}")
      file(CREATE_LINK "${source}" "${stage}/${relative}" SYMBOLIC COPY_ON_ERROR)
    endforeach()
    target_include_directories(${target} ${scope} "${stage}")
  endforeach()
endfunction()
