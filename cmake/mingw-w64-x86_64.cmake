# Cross build of the 64-bit Windows module with mingw-w64 (posix threads
# variant), the cross-built programs run under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(mvs_mingw_triple x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${mvs_mingw_triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${mvs_mingw_triple}-g++-posix)
set(CMAKE_RC_COMPILER ${mvs_mingw_triple}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${mvs_mingw_triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The compiler's runtimes (libgcc, libstdc++, winpthread) go into every
# binary, so the module needs nothing beside itself but system DLLs and the
# test programs run under Wine without a DLL search path.
set(mvs_static_runtime "-static -static-libgcc -static-libstdc++")
set(CMAKE_EXE_LINKER_FLAGS_INIT "${mvs_static_runtime}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "${mvs_static_runtime}")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "${mvs_static_runtime}")

# CTest and custom commands run target programs through Wine, with a Wine
# prefix of the build's own (created on first use).
cmake_path(GET CMAKE_CURRENT_LIST_DIR PARENT_PATH mvs_toolchain_root)
set(CMAKE_CROSSCOMPILING_EMULATOR
    "${mvs_toolchain_root}/scripts/wine-run.sh;${CMAKE_BINARY_DIR}/wineprefix")
