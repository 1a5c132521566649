#pragma once
// What the host does to worlds it is handed: checks them, copies and fills.

#include <cstddef>
#include <cstdint>

#include "host/World.h"
#include "hostsim/WorkerPool.h"

namespace hostsim::detail {

// Bytes per pixel of a world: 8 when WorldFlagDeep is set, else 4.
std::int32_t PixelSize(const EffectWorld& world);

// A world the stand-in can read and write: non-negative size, pixel memory
// when it has any pixels, and rows at least a pixel row apart.
bool Usable(const EffectWorld* world);

// CopyWorld's and FillWorld's work on usable worlds, rows shared out over
// pool as a host shares them out over its render threads. The copy covers
// the overlap of the two sizes and converts between depths; the fill
// converts an 8-bit colour for a deep world and keeps within rect when one
// is given.
void CopyOverlap(WorkerPool& pool, const EffectWorld& src, EffectWorld& dst);
void Fill(WorkerPool& pool, EffectWorld& world, const Pixel8& color, const Rect* rect);

// Zeroes every byte of every row of a usable world whose rows each own
// |rowBytes| bytes, as an Image's do, padding included: the output clear
// before a render.
void ClearRows(WorkerPool& pool, EffectWorld& world);

// Sets size bytes from data on to value, in blocks shared out over pool.
void FillBytes(WorkerPool& pool, std::byte* data, std::size_t size, std::byte value);

}  // namespace hostsim::detail
