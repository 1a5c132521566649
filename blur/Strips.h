#pragma once
// Convolution of a strip: kStripLanes neighbouring lines stored side by
// side, element i of lane k at strip[i * kStripLanes + k]. All lanes stand at
// the same position at once, so each lane takes exactly ConvolveClamped's
// operations in ConvolveClamped's order, edges included, one lane to a
// vector element.

#include <cstddef>
#include <cstdint>

namespace mvs {

inline constexpr std::int32_t kStripLanes = 16;

// The instruction set a pass runs on. Sse2 is every x86-64 processor's.
enum class BlurIsa : std::uint8_t { Sse2, Avx2 };

// The widest set this processor and its operating system run.
BlurIsa BlurIsaOfThisCpu() noexcept;

// Writes the blurred lanes of positions begin..end - 1 of a strip of count
// positions: position i to out + (i - begin) * outStride, kStripLanes floats.
// The kernel w and suffix sums s are those of BuildBlurKernel for taps.
void ConvolveStrip(BlurIsa isa, const float* strip, std::int32_t count, const float* w,
                   const float* s, std::int32_t taps, std::int32_t begin, std::int32_t end,
                   float* out, std::ptrdiff_t outStride) noexcept;

}  // namespace mvs
