#pragma once
// A typed view of a world's memory: the one way every part of the project
// addresses element (x, y). Element is Pixel8, Pixel16 or float (a property
// field), const for a view that only reads.

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "host/World.h"

template <typename Element>
struct WorldView {
    using Byte = std::conditional_t<std::is_const_v<Element>, const std::byte, std::byte>;

    Byte* data = nullptr;
    std::int32_t rowBytes = 0;  // signed: bottom-up rows have a negative stride
    std::int32_t width = 0;
    std::int32_t height = 0;

    template <typename World>
    static WorldView Of(World& world) noexcept {
        return {static_cast<Byte*>(world.data), world.rowBytes, world.width, world.height};
    }

    // Memory, and a positive size, to walk. A world of size 0 has no
    // elements even when it has memory.
    bool HasPixels() const noexcept { return data != nullptr && width > 0 && height > 0; }

    bool Contains(std::int32_t x, std::int32_t y) const noexcept {
        return data != nullptr && x >= 0 && y >= 0 && x < width && y < height;
    }

    // Products in pointer width: a 32-bit y times a 32-bit stride overflows
    // for large worlds.
    Element* Row(std::int32_t y) const noexcept {
        return reinterpret_cast<Element*>(data + static_cast<std::ptrdiff_t>(y) *
                                                     static_cast<std::ptrdiff_t>(rowBytes));
    }

    Element& At(std::int32_t x, std::int32_t y) const noexcept { return Row(y)[x]; }

    // The element at (x, y), or null outside the world.
    Element* Find(std::int32_t x, std::int32_t y) const noexcept {
        return Contains(x, y) ? &At(x, y) : nullptr;
    }
};
