#pragma once
// The blur's exact arithmetic: the one-sided kernel, its suffix sums and the
// value of one element of a line with the edge values repeated. Every faster
// pass is held bit for bit to ConvolveClamped.

#include <cstdint>

namespace mvs {

// Radii above this blur as this (+infinity included).
inline constexpr double kMaxBlurRadius = 1000.0;

// Number of one-sided taps a pass with this radius uses, and the size n + 1
// of its kernel and suffix arrays is taps + 2. Radius already capped and
// positive.
std::int32_t BlurTaps(double radius) noexcept;

// Fills w[0..n] (the one-sided kernel) and s[1..n] (suffix sums of w) for a
// radius; both arrays hold n + 1 floats, zero on entry.
void BuildBlurKernel(float* w, float* s, float radius) noexcept;

// Blurred value of element i of a line of count floats, edge values repeated.
float ConvolveClamped(std::int32_t i, std::int32_t count, const float* line, const float* w,
                      const float* s, std::int32_t taps) noexcept;

}  // namespace mvs
