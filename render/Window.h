#pragma once
// The wipe window: what one render fills in once and every kernel then only
// reads, and the rule that turns a pixel's gradient value v into its output.
// Written once here for the module's kernels and the plain ones they are
// held to.

#include <cstdint>

#include "host/PixelTraits.h"
#include "host/World.h"
#include "host/WorldView.h"

namespace mvs {

// The measure keys first .. first + span (none when span is 0 and first
// is -1); see PickKernel.
struct KeyRange {
    std::int64_t first;
    std::uint64_t span;
};

// Filled once per render, then only read, from any number of threads.
struct WipeWindow {
    std::int32_t property;  // 1..8
    std::uint8_t invert;    // non-zero: v becomes 1 - v before the comparisons
    float lo;               // window start
    float hi;               // window end
    float scale;            // 1 / ((hi - lo) + 0.001)
    // Field kernels: the property field (one float a pixel).
    // World kernels: the gradient world (pixels of the kernel's depth).
    const EffectWorld* source;
    // Set by PickKernel for the kernel it picks; the plain kernels ignore
    // them.
    KeyRange below{-1, 0}, above{-1, 0};
};

// The iteration walks the output world, which the host may hand us larger
// than the source, so every source read is a Find, null outside the source.
// A missing source is an empty view, in which nothing is found.
template <typename Element>
WorldView<const Element> SourceView(const EffectWorld* source) noexcept {
    return source != nullptr ? WorldView<const Element>::Of(*source) : WorldView<const Element>{};
}

// out for the input pixel in whose gradient value is v.
template <typename Pixel>
void ApplyWindow(const WipeWindow& window, float v, const Pixel& in, Pixel& out) noexcept {
    using D = PixelTraits<Pixel>;
    if (window.invert != 0) {
        v = 1.0f - v;
    }
    if (v < window.lo) {
        // Only alpha: the colour the output already holds (the gradient
        // layer's, after the driver's copy) stays.
        out.alpha = 0;
        return;
    }
    out = in;
    if (v > window.hi) {
        return;
    }
    const float t = (v - window.lo) * window.scale;
    const float a = static_cast<float>(in.alpha) * t;
    // Written as !(a > 0) so that a NaN share ends transparent instead of
    // reaching an undefined float-to-integer conversion.
    if (!(a > 0.0f)) {
        out.alpha = 0;
    } else if (a >= static_cast<float>(D::kMax)) {
        out.alpha = static_cast<typename D::Channel>(D::kMax);
    } else {
        out.alpha = static_cast<typename D::Channel>(a);
    }
}

}  // namespace mvs
