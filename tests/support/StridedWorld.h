#pragma once
// A test world of Element-sized pixels laid out the ways a host may hand one
// over: tightly packed, with padded rows, or bottom-up (negative stride with
// data at the top row). Elements are read and written through the module's
// own view of a world, so a test addresses them as the module does.
//
// One spare row lies above and one below the rows of the world, and with
// the padding they are filled with a poison value, so that a read just
// outside the world finds the poison rather than memory of another object.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "host/World.h"
#include "host/WorldView.h"

namespace mvs::test {

enum class Layout { Packed, Padded, BottomUp };

template <typename Element>
class StridedWorld {
public:
    StridedWorld(std::int32_t width, std::int32_t height, Layout layout, const Element& poison)
        : pitch_(static_cast<std::ptrdiff_t>(width) * kSize +
                 (layout == Layout::Packed ? 0 : 2 * kSize)),
          bytes_(static_cast<std::size_t>(pitch_ * (height + 2))) {
        for (std::size_t at = 0; at + sizeof(Element) <= bytes_.size(); at += sizeof(Element)) {
            std::memcpy(bytes_.data() + at, &poison, sizeof(Element));
        }
        world_.width = width;
        world_.height = height;
        world_.rowBytes = static_cast<std::int32_t>(layout == Layout::BottomUp ? -pitch_ : pitch_);
        world_.data = bytes_.data() + pitch_ * (layout == Layout::BottomUp ? height : 1);
    }

    StridedWorld(std::int32_t width, std::int32_t height, Layout layout)
        : StridedWorld(width, height, layout, FilledWith(std::byte{0xA5})) {}

    StridedWorld(const StridedWorld&) = delete;
    StridedWorld& operator=(const StridedWorld&) = delete;

    EffectWorld& World() { return world_; }
    // Every byte of the storage, spare rows and padding included.
    const std::vector<std::byte>& Bytes() const { return bytes_; }

    void Set(std::int32_t x, std::int32_t y, const Element& value) { View().At(x, y) = value; }
    Element Get(std::int32_t x, std::int32_t y) const { return View().At(x, y); }
    void Fill(const Element& value) {
        for (std::int32_t y = 0; y < world_.height; ++y) {
            for (std::int32_t x = 0; x < world_.width; ++x) {
                Set(x, y, value);
            }
        }
    }

private:
    static constexpr std::ptrdiff_t kSize = static_cast<std::ptrdiff_t>(sizeof(Element));

    static Element FilledWith(std::byte fill) {
        Element element;
        std::memset(&element, static_cast<int>(fill), sizeof element);
        return element;
    }

    WorldView<Element> View() const { return WorldView<Element>::Of(world_); }

    std::ptrdiff_t pitch_;
    std::vector<std::byte> bytes_;
    EffectWorld world_{};
};

// Every element of from into the same place of to, whatever the two
// layouts.
template <typename Element>
void CopyValues(StridedWorld<Element>& from, StridedWorld<Element>& to) {
    for (std::int32_t y = 0; y < from.World().height; ++y) {
        for (std::int32_t x = 0; x < from.World().width; ++x) {
            to.Set(x, y, from.Get(x, y));
        }
    }
}

}  // namespace mvs::test
