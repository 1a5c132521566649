# cmake -DBUILD_DIR=... -DPREFIX=... [-DPRELOAD=...] -P InstallCheck.cmake
# Installs the build into PREFIX and checks what an editor gets: the
# plug-in with the module beside it, the image-file reader it loads from
# there, and Kdenlive's description; then melt renders a file gradient
# with the installed plug-in alone (the reader says it fitted the map).
# PRELOAD names the sanitizers' runtimes that a sanitizer build's plug-in
# needs loaded first.
include("${CMAKE_CURRENT_LIST_DIR}/../support/InstallInto.cmake")
mvs_install_into("${BUILD_DIR}" "${PREFIX}")
foreach(file lib/frei0r-1/morvenshutter.so lib/frei0r-1/Morvenshutter.so
             lib/morvenshutter/morvenshutter-images.so
             lib/morvenshutter/libmorvenshutter-general-images.so
             share/kdenlive/transitions/morvenshutter.xml
             share/kdenlive/transitions/morvenshutter_keyframed.xml)
  if(NOT EXISTS "${PREFIX}/${file}")
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()
execute_process(COMMAND "${PREFIX}/bin/morvenshutter" map radial --size 40x24
                        --out "${PREFIX}/map.png"
                RESULT_VARIABLE status OUTPUT_QUIET)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the installed tool drew no map: ${status}")
endif()
# melt 7.12 now and then ends at once without a frame, or never ends, on a
# busy machine: up to three runs of at most a minute.
foreach(attempt 1 2 3)
  execute_process(
    COMMAND "${CMAKE_COMMAND}" -E env "FREI0R_PATH=${PREFIX}/lib/frei0r-1" --unset=MORVENSHUTTER_MODULE
            "LD_PRELOAD=${PRELOAD}" ASAN_OPTIONS=detect_leaks=0
            melt -silent color:red out=2 -track color:blue out=2
            -transition frei0r.morvenshutter in=0 out=2 a_track=0 b_track=1 "Completion=0.5"
            "Gradient=${PREFIX}/map.png" -consumer null terminate_on_pause=1 real_time=-1
    TIMEOUT 60 RESULT_VARIABLE status ERROR_VARIABLE errors)
  if(status EQUAL 0 AND errors MATCHES "fitted")
    break()
  endif()
endforeach()
if(NOT status EQUAL 0 OR errors MATCHES "morvenshutter \\(frei0r\\)" OR NOT errors MATCHES "fitted")
  message(FATAL_ERROR "melt with the installed plug-in: ${status}\n${errors}")
endif()
file(REMOVE_RECURSE "${PREFIX}")
