# cmake -DFILES="a.so;b.so" -P NoGeneralImageLibrary.cmake
# Fails unless each file's dynamic section names its libraries and none of
# them is the general image library or its utility library: the tool's
# parts that every job loads must leave them to the module that loads them
# when a job needs it (the utility library alone costs a process 20 ms and
# 25 MB at start).
foreach(file IN LISTS FILES)
  execute_process(COMMAND readelf -d "${file}" RESULT_VARIABLE status OUTPUT_VARIABLE dynamic
                  ERROR_VARIABLE error)
  if(NOT status EQUAL 0 OR NOT dynamic MATCHES "\\(NEEDED\\)")
    message(FATAL_ERROR "cannot read the libraries ${file} needs: ${error}")
  endif()
  if(dynamic MATCHES "\\[(libOpenImageIO(_Util)?\\.so[^]]*)\\]")
    message(FATAL_ERROR "${file} needs ${CMAKE_MATCH_1}")
  endif()
endforeach()
