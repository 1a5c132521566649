// World geometry, and the copy and fill the utility callbacks perform.

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "hostsim/Internal.h"

namespace hostsim::detail {
namespace {

// The host's channel scalings between 0..255 and 0..32768, both rounding to
// nearest.
std::uint16_t To16(std::uint8_t v) {
    return static_cast<std::uint16_t>((v * 32768 + 127) / 255);
}

std::uint8_t To8(std::uint16_t v) {
    return static_cast<std::uint8_t>(std::min((v * 255 + 16384) / 32768, 255));
}

Pixel16 To16(const Pixel8& p) {
    return {To16(p.alpha), To16(p.red), To16(p.green), To16(p.blue)};
}

Pixel8 To8(const Pixel16& p) {
    return {To8(p.alpha), To8(p.red), To8(p.green), To8(p.blue)};
}

template <typename Pixel>
Pixel* PixelAt(const EffectWorld& world, std::int32_t x, std::int32_t y) {
    return reinterpret_cast<Pixel*>(PixelAddress(world, x, y));
}

}  // namespace

std::int32_t PixelSize(const EffectWorld& world) {
    return (world.flags & WorldFlagDeep) != 0 ? 8 : 4;
}

bool Usable(const EffectWorld* world) {
    if (world == nullptr || world->width < 0 || world->height < 0) {
        return false;
    }
    if (world->width == 0 || world->height == 0) {
        return true;
    }
    const std::int64_t rowLength = static_cast<std::int64_t>(world->width) * PixelSize(*world);
    return world->data != nullptr && (world->height == 1 || std::llabs(world->rowBytes) >= rowLength);
}

void CopyOverlap(const EffectWorld& src, EffectWorld& dst) {
    const std::int32_t width = std::min(src.width, dst.width);
    const std::int32_t height = std::min(src.height, dst.height);
    if (width <= 0 || height <= 0 || src.data == dst.data) {
        return;
    }
    const bool srcDeep = PixelSize(src) == 8;
    const bool dstDeep = PixelSize(dst) == 8;
    for (std::int32_t y = 0; y < height; ++y) {
        if (srcDeep == dstDeep) {
            std::memmove(PixelAddress(dst, 0, y), PixelAddress(src, 0, y),
                         static_cast<std::size_t>(width) * static_cast<std::size_t>(PixelSize(src)));
            continue;
        }
        for (std::int32_t x = 0; x < width; ++x) {
            if (dstDeep) {
                *PixelAt<Pixel16>(dst, x, y) = To16(*PixelAt<Pixel8>(src, x, y));
            } else {
                *PixelAt<Pixel8>(dst, x, y) = To8(*PixelAt<Pixel16>(src, x, y));
            }
        }
    }
}

void Fill(EffectWorld& world, const Pixel8& color, const Rect* rect) {
    Rect area{0, 0, world.width, world.height};
    if (rect != nullptr) {
        area = {std::max(rect->left, 0), std::max(rect->top, 0), std::min(rect->right, world.width),
                std::min(rect->bottom, world.height)};
    }
    const bool deep = PixelSize(world) == 8;
    const Pixel16 deepColor = To16(color);
    for (std::int32_t y = area.top; y < area.bottom; ++y) {
        for (std::int32_t x = area.left; x < area.right; ++x) {
            if (deep) {
                *PixelAt<Pixel16>(world, x, y) = deepColor;
            } else {
                *PixelAt<Pixel8>(world, x, y) = color;
            }
        }
    }
}

}  // namespace hostsim::detail
