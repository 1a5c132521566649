#pragma once
// Pieces of the host stand-in shared between its source files: world
// geometry, keyframe interpolation, the worker pool and the pixel loops.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "hostsim/Host.h"

namespace hostsim::detail {

// Bytes per pixel of a world: 8 when WorldFlagDeep is set, else 4.
std::int32_t PixelSize(const EffectWorld& world);

// Address of pixel (x, y); rowBytes may be negative (rows bottom-up).
inline std::byte* PixelAddress(const EffectWorld& world, std::int32_t x, std::int32_t y) {
    return static_cast<std::byte*>(world.data) +
           static_cast<std::ptrdiff_t>(y) * world.rowBytes +
           static_cast<std::ptrdiff_t>(x) * PixelSize(world);
}

// A world the stand-in can read and write: non-negative size, pixel memory
// when it has any pixels, and rows at least a pixel row apart.
bool Usable(const EffectWorld* world);

// The value of keys (sorted by time) at time / timeScale seconds. Linear
// interpolation is exact on the raw value; the eased ones round a double.
std::int32_t Interpolate(const std::vector<Key>& keys, Ease ease, std::int64_t time,
                         std::int64_t timeScale);

// True when a / as < b / bs, all scales positive.
bool Earlier(std::int64_t a, std::int64_t as, std::int64_t b, std::int64_t bs);

// Threads that take rows of pixel iterations. Any number of iterations may
// be in flight at once: the thread that asks for one works on its rows too,
// so it finishes even when every worker is busy elsewhere.
class WorkerPool {
public:
    explicit WorkerPool(std::int32_t workers);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // Runs rowFn(row) once for every row in [0, rows) on the workers and the
    // calling thread and returns the first non-zero code; once a row fails,
    // rows not yet started are skipped.
    ErrorCode ForEachRow(std::int32_t rows, const std::function<ErrorCode(std::int32_t)>& rowFn);

private:
    void Work();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> tasks_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

// The two Iterate suites' work after their arguments were accepted.
ErrorCode IterateWorld(WorkerPool& pool, const EffectWorld* src, const Rect* area, void* refcon,
                       PixelFn8 pixelFn, EffectWorld& dst);
ErrorCode IterateWorld(WorkerPool& pool, const EffectWorld* src, const Rect* area, void* refcon,
                       PixelFn16 pixelFn, EffectWorld& dst);

// CopyWorld's and FillWorld's work on usable worlds.
void CopyOverlap(const EffectWorld& src, EffectWorld& dst);
void Fill(EffectWorld& world, const Pixel8& color, const Rect* rect);

}  // namespace hostsim::detail
