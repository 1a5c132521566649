#include "render/Field.h"

#include <algorithm>

#include "render/Measures.h"

namespace mvs {
namespace {

// The property is fixed per fill, so the measure is inlined into the loop
// instead of chosen for every pixel.
template <std::int32_t property, typename Pixel>
void FillAs(const WorldView<float>& field, const WorldView<const Pixel>& gradient) noexcept {
    // A gradient without pixels (no memory, or no width) is measured
    // nowhere: not even its row addresses are formed.
    const std::int32_t width = std::min(field.width, gradient.width);
    const std::int32_t height = gradient.HasPixels() ? std::min(field.height, gradient.height) : 0;
    for (std::int32_t y = 0; y < field.height; ++y) {
        float* out = field.Row(y);
        std::int32_t x = 0;
        if (y < height) {
            const Pixel* in = gradient.Row(y);
            for (; x < width; ++x) {
                out[x] = MeasureAs<property>(in[x]);
            }
        }
        for (; x < field.width; ++x) {
            out[x] = 0.0f;
        }
    }
}

template <typename Pixel>
void Fill(const WorldView<float>& field, const WorldView<const Pixel>& gradient,
          std::int32_t property) noexcept {
    switch (property) {
        case PropertyRed:
            return FillAs<PropertyRed>(field, gradient);
        case PropertyGreen:
            return FillAs<PropertyGreen>(field, gradient);
        case PropertyBlue:
            return FillAs<PropertyBlue>(field, gradient);
        case PropertyAlpha:
            return FillAs<PropertyAlpha>(field, gradient);
        case PropertyLuminance:
            return FillAs<PropertyLuminance>(field, gradient);
        case PropertyLightness:
            return FillAs<PropertyLightness>(field, gradient);
        case PropertyHue:
            return FillAs<PropertyHue>(field, gradient);
        case PropertySaturation:
            return FillAs<PropertySaturation>(field, gradient);
        default:
            return FillAs<0>(field, gradient);
    }
}

}  // namespace

void FillField(const WorldView<float>& field, const WorldView<const Pixel16>& gradient,
               std::int32_t property) noexcept {
    Fill(field, gradient, property);
}

void FillField(const WorldView<float>& field, const WorldView<const Pixel8>& gradient,
               std::int32_t property) noexcept {
    Fill(field, gradient, property);
}

}  // namespace mvs
