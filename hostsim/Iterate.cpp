// The threaded pixel iteration behind the two Iterate suites.

#include "hostsim/Iterate.h"

#include <algorithm>
#include <functional>

#include "host/WorldView.h"

namespace hostsim::detail {
namespace {

template <typename Pixel, typename PixelFn>
ErrorCode IterateTyped(WorkerPool& pool, const EffectWorld* src, const Rect* area, void* refcon,
                       PixelFn pixelFn, EffectWorld& dst) {
    Rect bounds{0, 0, dst.width, dst.height};
    if (area != nullptr) {
        bounds = {std::max(area->left, 0), std::max(area->top, 0), std::min(area->right, dst.width),
                  std::min(area->bottom, dst.height)};
    }
    const std::int32_t rows = bounds.bottom - bounds.top;
    if (rows <= 0 || bounds.right <= bounds.left) {
        return ErrNone;
    }
    const WorldView<Pixel> source = src != nullptr ? WorldView<Pixel>::Of(*src) : WorldView<Pixel>{};
    const WorldView<Pixel> target = WorldView<Pixel>::Of(dst);
    const std::function<ErrorCode(std::int32_t)> rowFn = [&](std::int32_t row) {
        const std::int32_t y = bounds.top + row;
        for (std::int32_t x = bounds.left; x < bounds.right; ++x) {
            // Outside a smaller source the function sees a zeroed pixel of
            // its own, never memory beyond the source.
            Pixel outside{};
            Pixel* in = source.Find(x, y);
            if (const ErrorCode err =
                    pixelFn(refcon, x, y, in != nullptr ? in : &outside, &target.At(x, y))) {
                return err;
            }
        }
        return ErrorCode{ErrNone};
    };
    return pool.ForEachRow(rows, rowFn);
}

}  // namespace

ErrorCode IterateWorld(WorkerPool& pool, const EffectWorld* src, const Rect* area, void* refcon,
                       PixelFn8 pixelFn, EffectWorld& dst) {
    return IterateTyped<Pixel8>(pool, src, area, refcon, pixelFn, dst);
}

ErrorCode IterateWorld(WorkerPool& pool, const EffectWorld* src, const Rect* area, void* refcon,
                       PixelFn16 pixelFn, EffectWorld& dst) {
    return IterateTyped<Pixel16>(pool, src, area, refcon, pixelFn, dst);
}

}  // namespace hostsim::detail
