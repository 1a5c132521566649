# cmake -DFILES="a.so;b.so" -P NoGeneralImageLibrary.cmake
# Fails unless each file's dynamic section names its libraries and none of
# them is the general image library: the tool's parts that every job
# loads must leave it to the module that loads it when a job needs it.
foreach(file IN LISTS FILES)
  execute_process(COMMAND readelf -d "${file}" RESULT_VARIABLE status OUTPUT_VARIABLE dynamic
                  ERROR_VARIABLE error)
  if(NOT status EQUAL 0 OR NOT dynamic MATCHES "\\(NEEDED\\)")
    message(FATAL_ERROR "cannot read the libraries ${file} needs: ${error}")
  endif()
  if(dynamic MATCHES "\\[(libOpenImageIO\\.so[^]]*)\\]")
    message(FATAL_ERROR "${file} needs ${CMAKE_MATCH_1}")
  endif()
endforeach()
