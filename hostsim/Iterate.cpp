// The threaded pixel iteration behind the two Iterate suites.

#include "hostsim/Iterate.h"

#include <algorithm>
#include <functional>

#include "host/WorldView.h"

namespace hostsim::detail {
namespace {

// Pixels a thread takes at a time, in whole rows.
constexpr std::int32_t kTaskPixels = 16 * 1024;
// Tasks each thread should find at least, so that threads that start late
// or run slow still share the work.
constexpr std::int32_t kTasksPerThread = 8;

std::int32_t RowsPerTask(std::int32_t rows, std::int32_t width, std::int32_t threads) {
    const std::int32_t byPixels = std::max(1, kTaskPixels / std::max(width, 1));
    const std::int32_t byThreads = std::max(1, rows / (threads * kTasksPerThread));
    return std::min(byPixels, byThreads);
}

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
    const auto rowFn = [&](std::int32_t row) {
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
    // A thread takes a few rows at a time, so that it streams through a
    // longer run of each world, but never so many that a world of few rows
    // (each pixel maybe a large piece of work) leaves threads idle.
    const std::int32_t perTask = RowsPerTask(rows, bounds.right - bounds.left,
                                             static_cast<std::int32_t>(pool.Workers()) + 1);
    const std::int32_t tasks = (rows + perTask - 1) / perTask;
    const std::function<ErrorCode(std::int32_t)> taskFn = [&](std::int32_t task) {
        const std::int32_t last = std::min(rows, (task + 1) * perTask);
        for (std::int32_t row = task * perTask; row < last; ++row) {
            if (const ErrorCode err = rowFn(row)) {
                return err;
            }
        }
        return ErrorCode{ErrNone};
    };
    return pool.ForEachRow(tasks, taskFn);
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
