# include()d by the install checks (cmake -P scripts):
# mvs_install_into(BUILD_DIR PREFIX) installs the build into an emptied
# PREFIX, and stops the check when cmake --install fails.
function(mvs_install_into build_dir prefix)
  file(REMOVE_RECURSE "${prefix}")
  execute_process(COMMAND "${CMAKE_COMMAND}" --install "${build_dir}" --prefix "${prefix}"
                  RESULT_VARIABLE status OUTPUT_QUIET)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "cmake --install failed: ${status}")
  endif()
endfunction()
