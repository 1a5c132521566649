# Flags every target of ours gets. Floating point is part of the contract:
# no fused multiply-add, no fast-math, so results are bit-exact everywhere.
add_library(mvs_options INTERFACE)
target_compile_options(mvs_options INTERFACE
  -ffp-contract=off
  -fno-fast-math
  -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion -Wnon-virtual-dtor
  -Wold-style-cast -Wcast-align -Wnull-dereference -Wdouble-promotion -Wformat=2)

# Warnings become errors when asked (CI builds ask).
option(MVS_WERROR "Treat warnings as errors" OFF)
if(MVS_WERROR)
  target_compile_options(mvs_options INTERFACE -Werror)
endif()

# No target sees the source tree: each reaches only the headers of the
# targets it links (see TargetHeaders.cmake).
include("${CMAKE_CURRENT_LIST_DIR}/TargetHeaders.cmake")

# The builder's registration settings, as "mvs/BuildConfig.h" for whoever
# links mvs_build_config.
add_library(mvs_build_config INTERFACE)
configure_file("${CMAKE_CURRENT_LIST_DIR}/BuildConfig.h.in"
               "${CMAKE_BINARY_DIR}/include/mvs_build_config/mvs/BuildConfig.h" @ONLY)
target_include_directories(mvs_build_config INTERFACE "${CMAKE_BINARY_DIR}/include/mvs_build_config")
