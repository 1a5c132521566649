# Flags every target of ours gets. Floating point is part of the contract:
# no fused multiply-add, no fast-math, so results are bit-exact everywhere.
add_library(mvs_options INTERFACE)
target_compile_options(mvs_options INTERFACE
  -ffp-contract=off
  -fno-fast-math
  -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion -Wnon-virtual-dtor
  -Wold-style-cast -Wcast-align -Wnull-dereference -Wdouble-promotion -Wformat=2)
target_include_directories(mvs_options INTERFACE "${PROJECT_SOURCE_DIR}")

# Warnings become errors when asked (CI builds ask).
option(MVS_WERROR "Treat warnings as errors" OFF)
if(MVS_WERROR)
  target_compile_options(mvs_options INTERFACE -Werror)
endif()

configure_file("${PROJECT_SOURCE_DIR}/cmake/BuildConfig.h.in"
               "${PROJECT_BINARY_DIR}/generated/mvs/BuildConfig.h" @ONLY)
target_include_directories(mvs_options INTERFACE "${PROJECT_BINARY_DIR}/generated")
