#pragma once
// The pixel loops of the two Iterate suites, once their arguments passed.

#include "host/Suites.h"
#include "hostsim/WorkerPool.h"

namespace hostsim::detail {

// Calls pixelFn for every pixel of dst inside area (all of dst when null),
// rows shared out over pool. src may be null or smaller than dst: outside
// it the function sees a zeroed pixel.
ErrorCode IterateWorld(WorkerPool& pool, const EffectWorld* src, const Rect* area, void* refcon,
                       PixelFn8 pixelFn, EffectWorld& dst);
ErrorCode IterateWorld(WorkerPool& pool, const EffectWorld* src, const Rect* area, void* refcon,
                       PixelFn16 pixelFn, EffectWorld& dst);

}  // namespace hostsim::detail
