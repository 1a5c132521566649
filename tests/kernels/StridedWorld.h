#pragma once
// A test world of Element-sized pixels laid out the ways a host may hand one
// over: tightly packed, with padded rows, or bottom-up (negative stride with
// data at the top row). Elements are read and written through memcpy at
// data + y * rowBytes + x * sizeof(Element), the address rule of the module.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "host/World.h"

namespace mvs::test {

enum class Layout { Packed, Padded, BottomUp };

template <typename Element>
class StridedWorld {
public:
    StridedWorld(std::int32_t width, std::int32_t height, Layout layout)
        : pitch_(static_cast<std::ptrdiff_t>(width) * static_cast<std::ptrdiff_t>(sizeof(Element)) +
                 (layout == Layout::Packed ? 0 : 16)),
          bytes_(static_cast<std::size_t>(pitch_ * (height > 0 ? height : 0)) + 1, std::byte{0xA5}) {
        world_.width = width;
        world_.height = height;
        world_.rowBytes = static_cast<std::int32_t>(layout == Layout::BottomUp ? -pitch_ : pitch_);
        world_.data = layout == Layout::BottomUp && height > 0
                          ? bytes_.data() + pitch_ * (height - 1)
                          : bytes_.data();
    }

    StridedWorld(const StridedWorld&) = delete;
    StridedWorld& operator=(const StridedWorld&) = delete;

    EffectWorld& World() { return world_; }
    // Every byte of the storage, padding included.
    const std::vector<std::byte>& Bytes() const { return bytes_; }

    void Set(std::int32_t x, std::int32_t y, const Element& value) {
        std::memcpy(Address(x, y), &value, sizeof value);
    }
    Element Get(std::int32_t x, std::int32_t y) const {
        Element value;
        std::memcpy(&value, Address(x, y), sizeof value);
        return value;
    }
    void Fill(const Element& value) {
        for (std::int32_t y = 0; y < world_.height; ++y) {
            for (std::int32_t x = 0; x < world_.width; ++x) {
                Set(x, y, value);
            }
        }
    }

private:
    std::byte* Address(std::int32_t x, std::int32_t y) const {
        return static_cast<std::byte*>(world_.data) + static_cast<std::ptrdiff_t>(y) * world_.rowBytes +
               static_cast<std::ptrdiff_t>(x) * static_cast<std::ptrdiff_t>(sizeof(Element));
    }

    std::ptrdiff_t pitch_;
    std::vector<std::byte> bytes_;
    EffectWorld world_{};
};

}  // namespace mvs::test
