#pragma once
// The blur's exact arithmetic: the radius a pass blurs with, the one-sided
// kernel, its suffix sums, the order in which an element's taps are added,
// and the value of one element of a line with the edge values repeated.
// Every faster pass takes its taps from ForEachTap and is held bit for bit
// to ConvolveClamped.

#include <cstdint>

namespace mvs {

// Radii above this blur as this (+infinity included).
inline constexpr double kMaxBlurRadius = 1000.0;

// The radius a pass asked for radius blurs with: capped at kMaxBlurRadius
// first, so that +infinity blurs as the cap; 0 when the capped radius is not
// a positive number (zero, negative, NaN), which skips the pass.
double BlurPassRadius(double radius) noexcept;

// Number of one-sided taps a pass with this radius uses, and the size n + 1
// of its kernel and suffix arrays is taps + 2. Radius from BlurPassRadius
// and positive.
std::int32_t BlurTaps(double radius) noexcept;

// Fills w[0..n] (the one-sided kernel) and s[1..n] (suffix sums of w) for a
// radius; both arrays hold n + 1 floats, zero on entry.
void BuildBlurKernel(float* w, float* s, float radius) noexcept;

// The taps of element i of a line of count, after its centre (the element
// times w[0]), in the order they are added: tap(weight, position) for the
// left taps near to far, then the right taps near to far. Once a side
// reaches the edge element, that element stands in for every remaining tap
// of the side, so the suffix sum s[j] replaces them in one tap and no
// position is ever clamped. An element whose taps reach no edge has 2 x taps
// of them, w[1] .. w[taps] at i - 1 .. i - taps, then at i + 1 .. i + taps.
template <typename Tap>
inline void ForEachTap(std::int32_t i, std::int32_t count, const float* w, const float* s,
                       std::int32_t taps, const Tap& tap) {
    std::int32_t position = i == 0 ? 0 : i - 1;
    for (std::int32_t j = 1; j <= taps; ++j) {
        if (position == 0) {
            tap(s[j], 0);
            break;
        }
        tap(w[j], position);
        --position;
    }
    const std::int32_t last = count - 1;
    position = i == last ? last : i + 1;
    for (std::int32_t j = 1; j <= taps; ++j) {
        if (position == last) {
            tap(s[j], last);
            break;
        }
        tap(w[j], position);
        ++position;
    }
}

// Blurred value of element i of a line of count floats, edge values repeated.
float ConvolveClamped(std::int32_t i, std::int32_t count, const float* line, const float* w,
                      const float* s, std::int32_t taps) noexcept;

}  // namespace mvs
