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
    const WorldView<Pixel> source =
        src != nullptr ? WorldView<Pixel>::Of(*src) : WorldView<Pixel>{};
    const WorldView<Pixel> target = WorldView<Pixel>::Of(dst);
    // Columns [left, inside) of a row the source has lie in the source.
    const std::int32_t inside = std::min(bounds.right, std::max(bounds.left, source.width));
    // Each row's addresses once; the pixels of a row follow one another.
    const std::function<ErrorCode(std::int32_t)> rowFn = [&](std::int32_t row) {
        // Locals, not the captures: the closure's memory is reachable from
        // the pixel function's side, so captures would be reloaded after
        // every call.
        void* const ref = refcon;
        const PixelFn fn = pixelFn;
        const std::int32_t end = inside;
        const std::int32_t right = bounds.right;
        const std::int32_t y = bounds.top + row;
        Pixel* const out = target.Row(y);
        std::int32_t x = bounds.left;
        if (source.data != nullptr && y < source.height) {
            Pixel* const in = source.Row(y);
            for (; x < end; ++x) {
                if (const ErrorCode err = fn(ref, x, y, in + x, out + x)) {
                    return err;
                }
            }
        }
        for (; x < right; ++x) {
            // Outside a smaller source the function sees a zeroed pixel of
            // its own, never memory beyond the source.
            Pixel outside{};
            if (const ErrorCode err = fn(ref, x, y, &outside, out + x)) {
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
