#include "blur/ZeroedMemory.h"

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <cstdlib>
#endif

namespace mvs {

#ifdef _WIN32

void* AllocateZeroed(std::size_t bytes) noexcept {
    return GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, bytes);
}

void FreeZeroed(void* block) noexcept {
    if (block != nullptr) {
        GlobalFree(block);
    }
}

#else

void* AllocateZeroed(std::size_t bytes) noexcept {
    // calloc(0) may answer null; a zero-byte request is still a success.
    return std::calloc(bytes == 0 ? 1 : bytes, 1);
}

void FreeZeroed(void* block) noexcept {
    std::free(block);
}

#endif

}  // namespace mvs
