#include "render/Kernels.h"

#include "host/PixelTraits.h"
#include "host/WorldView.h"
#include "render/Measures.h"

namespace mvs {
namespace {

// The iteration walks the output world, which the host may hand us larger
// than the source, so every source read is a Find, null outside the source.
// A missing source is an empty view, in which nothing is found.
template <typename Element>
WorldView<const Element> SourceView(const EffectWorld* source) noexcept {
    return source != nullptr ? WorldView<const Element>::Of(*source) : WorldView<const Element>{};
}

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

template <typename Pixel>
ErrorCode FieldKernel(void* refcon, std::int32_t x, std::int32_t y, const Pixel* in, Pixel* out) noexcept {
    const auto& window = *static_cast<const WipeWindow*>(refcon);
    float v = 0.0f;
    if (const float* element = SourceView<float>(window.source).Find(x, y)) {
        v = *element;
    }
    const Pixel input = *in;
    ApplyWindow(window, v, input, *out);
    return ErrNone;
}

template <typename Pixel>
ErrorCode WorldKernel(void* refcon, std::int32_t x, std::int32_t y, const Pixel* in, Pixel* out) noexcept {
    const auto& window = *static_cast<const WipeWindow*>(refcon);
    float v = 0.0f;
    if (const Pixel* gradient = SourceView<Pixel>(window.source).Find(x, y)) {
        v = MeasureProperty(*gradient, window.property);
    }
    const Pixel input = *in;
    ApplyWindow(window, v, input, *out);
    return ErrNone;
}

template <typename Pixel>
ErrorCode InputKernel(void* refcon, const Pixel* in, Pixel* out) noexcept {
    const auto& window = *static_cast<const WipeWindow*>(refcon);
    const Pixel input = *in;
    ApplyWindow(window, MeasureProperty(input, window.property), input, *out);
    return ErrNone;
}

}  // namespace

ErrorCode FieldKernel16(void* window, std::int32_t x, std::int32_t y, Pixel16* in, Pixel16* out) noexcept {
    return FieldKernel<Pixel16>(window, x, y, in, out);
}

ErrorCode FieldKernel8(void* window, std::int32_t x, std::int32_t y, Pixel8* in, Pixel8* out) noexcept {
    return FieldKernel<Pixel8>(window, x, y, in, out);
}

ErrorCode WorldKernel16(void* window, std::int32_t x, std::int32_t y, Pixel16* in, Pixel16* out) noexcept {
    return WorldKernel<Pixel16>(window, x, y, in, out);
}

ErrorCode WorldKernel8(void* window, std::int32_t x, std::int32_t y, Pixel8* in, Pixel8* out) noexcept {
    return WorldKernel<Pixel8>(window, x, y, in, out);
}

ErrorCode InputKernel16(void* window, std::int32_t, std::int32_t, Pixel16* in, Pixel16* out) noexcept {
    return InputKernel<Pixel16>(window, in, out);
}

ErrorCode InputKernel8(void* window, std::int32_t, std::int32_t, Pixel8* in, Pixel8* out) noexcept {
    return InputKernel<Pixel8>(window, in, out);
}

}  // namespace mvs
