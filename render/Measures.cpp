#include "render/Measures.h"

namespace mvs {
namespace {

template <typename Pixel>
float Measure(const Pixel& pixel, std::int32_t property) noexcept {
    switch (property) {
        case PropertyRed:
            return MeasureAs<PropertyRed>(pixel);
        case PropertyGreen:
            return MeasureAs<PropertyGreen>(pixel);
        case PropertyBlue:
            return MeasureAs<PropertyBlue>(pixel);
        case PropertyAlpha:
            return MeasureAs<PropertyAlpha>(pixel);
        case PropertyLuminance:
            return MeasureAs<PropertyLuminance>(pixel);
        case PropertyLightness:
            return MeasureAs<PropertyLightness>(pixel);
        case PropertyHue:
            return MeasureAs<PropertyHue>(pixel);
        case PropertySaturation:
            return MeasureAs<PropertySaturation>(pixel);
        default:
            return 0.0f;
    }
}

}  // namespace

float Hue16(const Pixel16& pixel) noexcept {
    return measure::HueOf(measure::ChannelsOf(pixel));
}

float Hue8(const Pixel8& pixel) noexcept {
    return measure::HueOf(measure::ChannelsOf(pixel));
}

float Property16(const Pixel16& pixel, std::int32_t property) noexcept {
    return Measure(pixel, property);
}

float Property8(const Pixel8& pixel, std::int32_t property) noexcept {
    return Measure(pixel, property);
}

}  // namespace mvs
