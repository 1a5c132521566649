#pragma once
// The whole property field measured on the calling thread, row by row with
// the render's own MeasureFieldRow, for tests and benchmarks; not linked
// into the module.

#include <cstdint>

#include "blur/Sums.h"
#include "host/World.h"
#include "host/WorldView.h"

namespace mvs {

// Every row of the field is MeasureFieldRow's row of the gradient: the
// overlap measured, 0 elsewhere.
void FillField(const WorldView<float>& field, const WorldView<const Pixel16>& gradient,
               std::int32_t property) noexcept;
void FillField(const WorldView<float>& field, const WorldView<const Pixel8>& gradient,
               std::int32_t property) noexcept;
// The same on the given instruction set (only one this processor runs): the
// bits do not depend on it.
void FillField(const WorldView<float>& field, const WorldView<const Pixel16>& gradient,
               std::int32_t property, BlurIsa isa) noexcept;
void FillField(const WorldView<float>& field, const WorldView<const Pixel8>& gradient,
               std::int32_t property, BlurIsa isa) noexcept;

}  // namespace mvs
