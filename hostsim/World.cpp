// World checks, and the copy and fill the utility callbacks perform.

#include "hostsim/World.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "host/PixelTraits.h"
#include "host/WorldView.h"

namespace hostsim::detail {
namespace {

Pixel16 Widened(const Pixel8& p) {
    return {WidenChannel(p.alpha), WidenChannel(p.red), WidenChannel(p.green), WidenChannel(p.blue)};
}

Pixel8 Narrowed(const Pixel16& p) {
    return {NarrowChannel(p.alpha), NarrowChannel(p.red), NarrowChannel(p.green),
            NarrowChannel(p.blue)};
}

Pixel16 Converted(const Pixel8& p, Pixel16) { return Widened(p); }
Pixel8 Converted(const Pixel16& p, Pixel8) { return Narrowed(p); }

bool IsDeep(const EffectWorld& world) {
    return (world.flags & WorldFlagDeep) != 0;
}

// One depth into the other, pixel by pixel, over width x height.
template <typename From, typename To>
void CopyConverted(const EffectWorld& src, EffectWorld& dst, std::int32_t width,
                   std::int32_t height) {
    const auto from = WorldView<const From>::Of(src);
    const auto to = WorldView<To>::Of(dst);
    for (std::int32_t y = 0; y < height; ++y) {
        for (std::int32_t x = 0; x < width; ++x) {
            to.At(x, y) = Converted(from.At(x, y), To{});
        }
    }
}

template <typename Pixel>
void FillArea(EffectWorld& world, const Pixel& color, const Rect& area) {
    const auto view = WorldView<Pixel>::Of(world);
    for (std::int32_t y = area.top; y < area.bottom; ++y) {
        for (std::int32_t x = area.left; x < area.right; ++x) {
            view.At(x, y) = color;
        }
    }
}

}  // namespace

std::int32_t PixelSize(const EffectWorld& world) {
    return IsDeep(world) ? static_cast<std::int32_t>(sizeof(Pixel16))
                         : static_cast<std::int32_t>(sizeof(Pixel8));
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
    if (IsDeep(src) == IsDeep(dst)) {
        // Whole rows at once; memmove, as the two worlds may share memory.
        const auto from = WorldView<const std::byte>::Of(src);
        const auto to = WorldView<std::byte>::Of(dst);
        const auto rowLength =
            static_cast<std::size_t>(width) * static_cast<std::size_t>(PixelSize(src));
        for (std::int32_t y = 0; y < height; ++y) {
            std::memmove(to.Row(y), from.Row(y), rowLength);
        }
    } else if (IsDeep(dst)) {
        CopyConverted<Pixel8, Pixel16>(src, dst, width, height);
    } else {
        CopyConverted<Pixel16, Pixel8>(src, dst, width, height);
    }
}

void Fill(EffectWorld& world, const Pixel8& color, const Rect* rect) {
    Rect area{0, 0, world.width, world.height};
    if (rect != nullptr) {
        area = {std::max(rect->left, 0), std::max(rect->top, 0), std::min(rect->right, world.width),
                std::min(rect->bottom, world.height)};
    }
    if (IsDeep(world)) {
        FillArea(world, Widened(color), area);
    } else {
        FillArea(world, color, area);
    }
}

}  // namespace hostsim::detail
