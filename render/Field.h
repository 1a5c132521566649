#pragma once
// The property field: one float a pixel, the measure of the gradient pixel
// at the same position, which the blur smooths and the field kernels read.

#include <cstdint>

#include "blur/Sums.h"
#include "host/World.h"
#include "host/WorldView.h"
#include "render/Context.h"

namespace mvs {

// Measures property (the popup value 1..8) of the gradient's row y into
// out, width floats, on the given instruction set (only one this processor
// runs; Avx512 measures with AVX2; the bits do not depend on it). The host is meant to hand
// the gradient the field's size; where they differ, the row measures the
// overlap and holds 0 elsewhere, so no field value is left unset and nothing
// outside the gradient is read. A row below the gradient, or any row of a
// gradient without pixels, is all 0.
void MeasureFieldRow(const WorldView<const Pixel16>& gradient, std::int32_t property, BlurIsa isa,
                     std::int32_t y, float* out, std::int32_t width) noexcept;
void MeasureFieldRow(const WorldView<const Pixel8>& gradient, std::int32_t property, BlurIsa isa,
                     std::int32_t y, float* out, std::int32_t width) noexcept;

// The field of those rows, blurred with these radii, the work shared out
// over the host's threads: it is cut into blocks, and the host's iteration
// of the render's depth runs one block per pixel of a scratch world one
// pixel wide. Where the blur's rows pass runs, it measures each row itself
// as it blurs it, so no separate fill writes the field, and a failed
// iteration has the blur run again on the calling thread. The field is the
// same for any thread count. A field too small to gain, a host with one
// core, or a scratch world that cannot be had leaves the work to the
// calling thread. The blur's answer is not examined.
void FillAndBlurField(RenderContext& context, const WorldView<float>& field,
                      const WorldView<const Pixel16>& gradient, std::int32_t property,
                      double horizontalRadius, double verticalRadius);
void FillAndBlurField(RenderContext& context, const WorldView<float>& field,
                      const WorldView<const Pixel8>& gradient, std::int32_t property,
                      double horizontalRadius, double verticalRadius);

}  // namespace mvs
