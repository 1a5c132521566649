#pragma once
// The property field: one float a pixel, the measure of the gradient pixel
// at the same position, which the blur smooths and the field kernels read.

#include <cstdint>

#include "host/World.h"
#include "host/WorldView.h"

namespace mvs {

// Measures property (the popup value 1..8) of every gradient pixel into the
// field. The host is meant to hand the two worlds the same size; where they
// differ, the field measures the overlap and holds 0 elsewhere, so no field
// value is left unset and nothing outside either world is read.
void FillField(const WorldView<float>& field, const WorldView<const Pixel16>& gradient,
               std::int32_t property) noexcept;
void FillField(const WorldView<float>& field, const WorldView<const Pixel8>& gradient,
               std::int32_t property) noexcept;

}  // namespace mvs
