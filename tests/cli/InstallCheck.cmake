# cmake -DBUILD_DIR=... -DPREFIX=... -P InstallCheck.cmake
# Installs the build into PREFIX and checks what a user gets: the tool, the
# module beside it (found without --module), the manual page and the bash
# completion, both naming options of the tool's own table.
include("${CMAKE_CURRENT_LIST_DIR}/../support/InstallInto.cmake")
mvs_install_into("${BUILD_DIR}" "${PREFIX}")
foreach(file bin/morvenshutter bin/Morvenshutter.so bin/libmorvenshutter-run.so
             bin/libmorvenshutter-general-images.so
             bin/libmorvenshutter-stills.so
             share/man/man1/morvenshutter.1
             share/bash-completion/completions/morvenshutter)
  if(NOT EXISTS "${PREFIX}/${file}")
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()
execute_process(COMMAND "${PREFIX}/bin/morvenshutter" about RESULT_VARIABLE status
                OUTPUT_VARIABLE about)
if(NOT status EQUAL 0 OR NOT about MATCHES "Module        ${PREFIX}/bin/Morvenshutter.so")
  message(FATAL_ERROR "the installed tool does not use the module beside it:\n${about}")
endif()
execute_process(COMMAND "${PREFIX}/bin/morvenshutter" map radial --size 8x8
                        --out "${PREFIX}/map.png" RESULT_VARIABLE status ERROR_VARIABLE error)
if(NOT status EQUAL 0 OR NOT EXISTS "${PREFIX}/map.png")
  message(FATAL_ERROR "the installed tool does not draw a map with the part beside it:\n${error}")
endif()
file(READ "${PREFIX}/share/man/man1/morvenshutter.1" manual)
file(READ "${PREFIX}/share/bash-completion/completions/morvenshutter" completion)
foreach(option --keep-alpha-colour --out-start)
  # roff writes each '-' as '\-'.
  string(REPLACE "-" "\\\\-" pattern "${option}")
  if(NOT manual MATCHES "${pattern}")
    message(FATAL_ERROR "the manual page lacks ${option}")
  endif()
endforeach()
if(NOT manual MATCHES "default 0\\)" OR NOT completion MATCHES "--codec")
  message(FATAL_ERROR "manual page or completion not made from the option table")
endif()
file(REMOVE_RECURSE "${PREFIX}")
