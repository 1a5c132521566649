#pragma once
// Images the stand-in owns and lends to the module as worlds.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "host/World.h"

namespace hostsim {

// Asks for an image whose pixels are not zeroed first: for one every pixel
// of which is written before any is read (a layer filled from its file, an
// output the host clears before the module renders), where zeroing would
// be one more pass over a frame's memory.
struct Unzeroed {};

// An image the host owns: 8 or 16 bits per channel, any row padding, rows
// top-down or bottom-up (negative stride). Pixels start zeroed.
class Image {
public:
    Image() = default;
    Image(std::int32_t width, std::int32_t height, bool deep, std::int32_t paddingBytes = 0,
          bool bottomUp = false);
    // Top-down, unpadded, its pixels whatever the memory held.
    Image(std::int32_t width, std::int32_t height, bool deep, Unzeroed);

    std::int32_t Width() const { return world_.width; }
    std::int32_t Height() const { return world_.height; }
    bool Deep() const { return (world_.flags & WorldFlagDeep) != 0; }

    EffectWorld& World() { return world_; }
    const EffectWorld& World() const { return world_; }

    // Pixel (x, y), not bounds-checked: At8 for an 8-bit image, At16 for a
    // deep one.
    Pixel8& At8(std::int32_t x, std::int32_t y);
    const Pixel8& At8(std::int32_t x, std::int32_t y) const;
    Pixel16& At16(std::int32_t x, std::int32_t y);
    const Pixel16& At16(std::int32_t x, std::int32_t y) const;

    // Every pixel, row by row, each as A, R, G, B in the image's depth.
    std::vector<std::uint16_t> Channels() const;
    void Clear();

    // A moved-from image is empty (0 x 0, null data), never a world pointing
    // at pixels it no longer owns.
    Image(Image&&) noexcept;
    Image& operator=(Image&&) noexcept;
    Image(const Image&);
    Image& operator=(const Image&);

private:
    // Leaves the values a resize adds as the memory held them.
    template <class T>
    struct Unfilled : std::allocator<T> {
        template <class U>
        struct rebind {
            using other = Unfilled<U>;
        };
        Unfilled() = default;
        template <class U>
        explicit Unfilled(const Unfilled<U>& /*other*/) noexcept {}
        template <class U>
        void construct(U* p) noexcept {
            ::new (static_cast<void*>(p)) U;
        }
        template <class U, class... Args>
        void construct(U* p, Args&&... args) {
            std::construct_at(p, std::forward<Args>(args)...);
        }
    };

    Image(std::int32_t width, std::int32_t height, bool deep, std::int32_t paddingBytes,
          bool bottomUp, bool zeroed);

    std::vector<std::byte, Unfilled<std::byte>> storage_;
    EffectWorld world_{};
};

}  // namespace hostsim
