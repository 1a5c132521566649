#pragma once
// What the host does to worlds it is handed: checks them, copies and fills.

#include <cstdint>

#include "host/World.h"

namespace hostsim::detail {

// Bytes per pixel of a world: 8 when WorldFlagDeep is set, else 4.
std::int32_t PixelSize(const EffectWorld& world);

// A world the stand-in can read and write: non-negative size, pixel memory
// when it has any pixels, and rows at least a pixel row apart.
bool Usable(const EffectWorld* world);

// CopyWorld's and FillWorld's work on usable worlds. The copy covers the
// overlap of the two sizes and converts between depths; the fill converts
// an 8-bit colour for a deep world and keeps within rect when one is given.
void CopyOverlap(const EffectWorld& src, EffectWorld& dst);
void Fill(EffectWorld& world, const Pixel8& color, const Rect* rect);

}  // namespace hostsim::detail
