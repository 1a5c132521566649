/*
 * Each kernel finds v for one pixel, from a float field, a gradient world's pixel or the input
 * pixel itself, and hands it to ApplyWindow, which writes the output. One template per source
 * serves both depths, and the entry points only fix the pixel type and turn the template into a
 * plain function the iteration can call. The window behind the void pointer is only read. The hue
 * functions expose the hue measure before its scaling.
 */
#include "render/Reference.h"

#include "render/Measures.h"
#include "render/Window.h"

namespace mvs {
namespace {

template <typename Pixel>
ErrorCode FieldKernel(void* refcon, std::int32_t x, std::int32_t y, const Pixel* in,
                      Pixel* out) noexcept {
    const auto& window = *static_cast<const WipeWindow*>(refcon);
    float v = 0.0f;
    // Outside the field v stays 0 and still goes through the window, so with invert set it counts
    // as 1.
    if (const float* element = SourceView<float>(window.source).Find(x, y)) {
        v = *element;
    }
    // Copied before the output is written, so the input stays fixed even if in and out are the
    // same pixel.
    const Pixel input = *in;
    ApplyWindow(window, v, input, *out);
    return ErrNone;
}

template <typename Pixel>
ErrorCode WorldKernel(void* refcon, std::int32_t x, std::int32_t y, const Pixel* in,
                      Pixel* out) noexcept {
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

ErrorCode FieldKernel16(void* window, std::int32_t x, std::int32_t y, Pixel16* in,
                        Pixel16* out) noexcept {
    return FieldKernel<Pixel16>(window, x, y, in, out);
}

ErrorCode FieldKernel8(void* window, std::int32_t x, std::int32_t y, Pixel8* in,
                       Pixel8* out) noexcept {
    return FieldKernel<Pixel8>(window, x, y, in, out);
}

ErrorCode WorldKernel16(void* window, std::int32_t x, std::int32_t y, Pixel16* in,
                        Pixel16* out) noexcept {
    return WorldKernel<Pixel16>(window, x, y, in, out);
}

ErrorCode WorldKernel8(void* window, std::int32_t x, std::int32_t y, Pixel8* in,
                       Pixel8* out) noexcept {
    return WorldKernel<Pixel8>(window, x, y, in, out);
}

// The position goes unused, because v comes from the input pixel and nothing is looked up.
ErrorCode InputKernel16(void* window, std::int32_t, std::int32_t, Pixel16* in,
                        Pixel16* out) noexcept {
    return InputKernel<Pixel16>(window, in, out);
}

ErrorCode InputKernel8(void* window, std::int32_t, std::int32_t, Pixel8* in, Pixel8* out) noexcept {
    return InputKernel<Pixel8>(window, in, out);
}

float Hue16(const Pixel16& pixel) noexcept {
    return measure::HueOf(measure::ChannelsOf(pixel));
}

float Hue8(const Pixel8& pixel) noexcept {
    return measure::HueOf(measure::ChannelsOf(pixel));
}

}  // namespace mvs
