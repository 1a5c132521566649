#pragma once
// Zero-initialised memory from the operating system for the blur's buffers:
// GlobalAlloc / GlobalFree on Windows, the standard library elsewhere.

#include <cstddef>

namespace mvs {

// Null when the block cannot be had.
void* AllocateZeroed(std::size_t bytes) noexcept;
// Accepts null.
void FreeZeroed(void* block) noexcept;

}  // namespace mvs
